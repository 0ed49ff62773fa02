#!/usr/bin/env node
// hurt_expected.js DEVICES PERSONALITY COLORS [DARK...]: checks the colours that
// read-colors.js read (file COLORS) against player hurt's red frame on the
// devices of DEVICES (the test server's file) under the runtime's default
// placement, worked out here on its own:
// - a device type has one depth and height and a list of columns: keyboard
//   front lower, all three; mouse front lower, right; motherboard middle
//   middle, all three; LED strip rear middle, all three;
// - each zone's LEDs are spread over those columns by their centre, a matrix
//   zone's by the matrix column an LED sits in, any other by its order;
// - a keyboard's matrix rows, top to bottom, are spread the same way over the
//   heights upper, middle, lower;
// - player hurt lights the right-hand column and front lower centre red and
//   darkens every other location;
// - a device named among DARK is placed nowhere by the settings: all dark.
"use strict";
const fs = require("fs");

const [devicesFile, personality, colorsFile, ...dark] = process.argv.slice(2);
const regions = {
    0: { depth: "middle", height: "middle", columns: [0, 1, 2] },
    4: { depth: "rear", height: "middle", columns: [0, 1, 2] },
    5: { depth: "front", height: "lower", columns: [0, 1, 2], rows: true },
    6: { depth: "front", height: "lower", columns: [2] },
};
const red = (region, height, column) => column === 2 || (region.depth === "front" && height === "lower" && column === 1);
const heights = ["upper", "middle", "lower"];
// Which of `n` columns the item at `position` of `span` falls in, by its centre.
const share = (position, span, n) => Math.floor(((2 * position + 1) * n) / (2 * span));

function expected(device) {
    const region = regions[device.type];
    if (!region) throw new Error(`no default region written here for type ${device.type} (${device.name})`);
    const n = region.columns.length;
    const out = [];
    for (const zone of device.zones) {
        const count = zone.leds_count;
        const column = new Array(count).fill(-1);
        const height = new Array(count).fill(region.height);
        const map = zone.matrix ? zone.matrix.map : [];
        map.forEach((row, r) =>
            row.forEach((led, c) => {
                if (led < 0 || led >= count || column[led] >= 0) return;
                column[led] = share(c, row.length, n);
                if (region.rows) height[led] = heights[share(r, map.length, 3)];
            }),
        );
        for (let led = 0; led < count; ++led) {
            const where = column[led] >= 0 ? column[led] : share(led, count, n);
            const lit = !dark.includes(device.name) && red(region, height[led], region.columns[where]);
            out.push(lit ? "ff0000" : "000000");
        }
    }
    return out;
}

const devices = JSON.parse(fs.readFileSync(devicesFile, "utf8")).versions[personality].devices;
const shown = JSON.parse(fs.readFileSync(colorsFile, "utf8"));
let faults = 0;
if (shown.length !== devices.length) {
    console.error(`${shown.length} devices read back, ${devices.length} expected`);
    process.exit(1);
}
devices.forEach((device, d) => {
    const want = expected(device);
    const got = shown[d].colors;
    const wrong = want.map((c, i) => (got[i] === c ? -1 : i)).filter((i) => i >= 0);
    const reds = want.filter((c) => c === "ff0000").length;
    if (got.length !== want.length || wrong.length > 0) {
        ++faults;
        const first = wrong.slice(0, 8).map((i) => `LED ${i}: ${got[i]}, expected ${want[i]}`);
        console.error(`${device.name}: ${got.length} LEDs (expected ${want.length}); ${first.join("; ")}`);
    } else {
        console.log(`${device.name}: ${reds} of ${want.length} LEDs red, the rest dark, as expected`);
    }
});
process.exit(faults === 0 ? 0 : 1);
