// check-server.js SERVER DEVICES_JSON: reads the test server with the
// independent openrgb-sdk client in both personalities and holds what it
// decodes to devices.json; writes colours through each write packet and
// reads them back; switches modes. Exits non-zero on the first mismatch.
"use strict";
const assert = require("node:assert/strict");
const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");
const { execFileSync } = require("node:child_process");
const { Client } = require("openrgb-sdk");
const { startServer } = require("./server");

const [serverBinary, devicesFile] = process.argv.slice(2);
const catalogue = JSON.parse(fs.readFileSync(devicesFile, "utf8"));
// The protocol the client asks for. Head's blocks at 5 carry controller and
// zone flags of several bits, which openrgb-sdk 0.6.0 cannot decode (it throws
// RangeError), so head's devices are read at 4 and below; its writes and
// modes still go through at 5, on devices without such flags.
const personalities = { "0.9": 4, "1.0rc3": 5, head: 4 };

async function connect(port, settings) {
    const client = new Client("check-server", port, "127.0.0.1", settings);
    await client.connect();
    return client;
}

function checkDevice(got, want, protocol, where) {
    assert.equal(got.name, want.name, where);
    assert.equal(got.type, want.type, where);
    if (protocol >= 1) assert.equal(got.vendor, want.vendor, where);
    for (const key of ["description", "version", "serial", "location"]) assert.equal(got[key], want[key], `${where} ${key}`);
    assert.equal(got.activeMode, want.active_mode, where);
    assert.deepEqual(
        got.modes.map((m) => [m.name, m.value, m.flags, m.speedMin, m.speedMax, m.colorMin, m.colorMax, m.speed, m.direction, m.colorMode, m.colors.length]),
        want.modes.map((m) => [m.name, m.value, m.flags, m.speed_min, m.speed_max, m.colors_min, m.colors_max, m.speed, m.direction, m.color_mode, m.colors.length]),
        `${where} modes`,
    );
    assert.equal(got.zones.length, want.zones.length, where);
    want.zones.forEach((z, i) => {
        const g = got.zones[i];
        const at = `${where} zone ${i}`;
        assert.deepEqual([g.name, g.type, g.ledsMin, g.ledsMax, g.ledsCount], [z.name, z.type, z.leds_min, z.leds_max, z.leds_count], at);
        if (z.matrix) {
            assert.equal(g.matrix.height, z.matrix.rows, at);
            assert.equal(g.matrix.width, z.matrix.columns, at);
            assert.deepEqual(g.matrix.keys, z.matrix.map.map((row) => row.map((cell) => (cell < 0 ? undefined : cell))), at);
        } else {
            assert.ok(!g.matrix || g.matrix.size === 0, at);
        }
        if (protocol >= 4) assert.equal(g.segments.length, z.segments.length, at);
        if (protocol >= 5) assert.equal(g.flags, z.flags, at);
    });
    assert.deepEqual(got.leds.map((l) => l.name), want.led_names, `${where} LED names`);
    assert.deepEqual(got.colors, want.led_names.map(() => ({ red: 0, green: 0, blue: 0 })), `${where} colours`);
    if (protocol >= 5) {
        assert.equal(got.alternateLEDsNames.length, want.led_alt_names.length, where);
        assert.equal(got.flags, want.controller_flags, where);
    }
}

const colour = (i) => ({ red: (i + 1) & 0xff, green: (0x40 + i) & 0xff, blue: (0x80 + i) & 0xff });

async function checkWrites(client, devices) {
    // Device 4: Logo (1 LED), ARGB Header (8), Grid 2x4 (7).
    const leds = devices[4].led_names.length;
    const frame = Array.from({ length: leds }, (_, i) => colour(i));
    client.setCustomMode(4);
    client.updateLeds(4, frame);
    assert.deepEqual((await client.getControllerData(4)).colors, frame, "updateLeds read back");

    const zone = Array.from({ length: 8 }, (_, i) => colour(100 + i));
    client.updateZoneLeds(4, 1, zone);
    frame.splice(1, 8, ...zone);
    assert.deepEqual((await client.getControllerData(4)).colors, frame, "updateZoneLeds read back");

    client.updateSingleLed(4, 15, { red: 0xfe, green: 0xdc, blue: 0xba });
    frame[15] = { red: 0xfe, green: 0xdc, blue: 0xba };
    assert.deepEqual((await client.getControllerData(4)).colors, frame, "updateSingleLed read back");
    // Another device is untouched.
    assert.ok((await client.getControllerData(3)).colors.every((c) => c.red === 0 && c.green === 0 && c.blue === 0));
}

// A device with modes to switch between, written next to the catalogue's shape.
function modesDevicesFile() {
    const mode = (name, colorMode, flags, colors) => ({ name, value: 0, flags, speed_min: 0, speed_max: 0, colors_min: colors, colors_max: colors, speed: 0, direction: 0, color_mode: colorMode, colors: Array(colors).fill(0) });
    const dir = fs.mkdtempSync(path.join(os.tmpdir(), "ortest-"));
    process.on("exit", () => fs.rmSync(dir, { recursive: true, force: true }));
    const file = path.join(dir, "devices.json");
    fs.writeFileSync(file, JSON.stringify({
        devices: [{
            name: "Modes", type: 4, active_mode: 0,
            modes: [{ ...mode("Rainbow", 0, 0x11, 0), speed_max: 5 }, mode("Static", 2, 0x40, 1), mode("Direct", 1, 0x20, 0)],
            zones: [{ name: "Strip", type: 1, leds_min: 4, leds_max: 4, leds_count: 4 }],
            led_names: ["a", "b", "c", "d"],
        }],
    }));
    return file;
}

async function checkModes(port, protocol) {
    const client = await connect(port);
    client.setCustomMode(0);
    let device = await client.getControllerData(0);
    assert.equal(device.modes[device.activeMode].name, "Direct", "setCustomMode picks Direct");
    await client.updateMode(0, { id: 1, colors: [{ red: 9, green: 8, blue: 7 }] });
    device = await client.getControllerData(0);
    assert.equal(device.activeMode, 1, "updateMode switches");
    assert.deepEqual(device.modes[1].colors, [{ red: 9, green: 8, blue: 7 }], "updateMode colours");
    await client.saveMode(0, { name: "Rainbow", speed: 3 });
    device = await client.getControllerData(0);
    assert.equal(device.activeMode, 0, "saveMode switches");
    assert.equal(device.modes[0].speed, 3, "saveMode fields");
    if (protocol >= 3) assert.equal(device.modes[0].brightness, 0);
    client.disconnect();
}

async function main() {
    for (const [personality, protocol] of Object.entries(personalities)) {
        const want = catalogue.versions[personality];
        const server = await startServer(serverBinary, ["--personality", personality]);
        for (const asked of [protocol, 3, 0]) {
            const client = await connect(server.port, { forceProtocolVersion: asked });
            assert.equal(client.protocolVersion, asked);
            assert.equal(await client.getControllerCount(), want.devices.length);
            const devices = await client.getAllControllerData();
            devices.forEach((d, i) => checkDevice(d, want.devices[i], asked, `${personality} p${asked} device ${i}`));
            client.disconnect();
        }
        const writer = await connect(server.port);
        await checkWrites(writer, want.devices);
        writer.disconnect();
        // The reusable reader sees what was written (it reads every device at 5).
        if (personality !== "head") {
        const read = JSON.parse(execFileSync(process.execPath, [path.join(__dirname, "read-colors.js"), "127.0.0.1", String(server.port)]));
        assert.equal(read.length, want.devices.length);
        assert.equal(read[4].name, want.devices[4].name);
        assert.deepEqual(read[4].colors.slice(0, 2), ["014080", "65a4e4"]);
        assert.equal(read[4].colors[15], "fedcba");
        }
        assert.equal(await server.stop(), 0, "clean exit on SIGTERM");

        const modes = await startServer(serverBinary, ["--personality", personality, "--devices", modesDevicesFile()]);
        await checkModes(modes.port, protocol);
        assert.equal(await modes.stop(), 0);
        console.log(`${personality}: devices, writes and modes as openrgb-sdk sees them: ok`);
    }
}

main().then(
    () => process.exit(0),
    (e) => {
        console.error(e);
        process.exit(1);
    },
);
