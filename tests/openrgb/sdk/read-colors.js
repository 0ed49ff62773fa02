#!/usr/bin/env node
// read-colors.js HOST PORT: prints every device's name and LED colours as
// JSON, read with the independent openrgb-sdk client:
//   [{"index": 0, "name": "Sim Keyboard", "colors": ["ff0000", ...]}, ...]
// Exits 1 when the server cannot be read within 5 s.
"use strict";
const { Client } = require("openrgb-sdk");

const hex = (c) => [c.red, c.green, c.blue].map((v) => v.toString(16).padStart(2, "0")).join("");

async function main() {
    const [host, port] = process.argv.slice(2);
    if (!host || !port) throw new Error("usage: read-colors.js HOST PORT");
    const client = new Client("read-colors", Number(port), host);
    await client.connect();
    const devices = await client.getAllControllerData();
    client.disconnect();
    const out = devices.map((d, index) => ({ index, name: d.name, colors: d.colors.map(hex) }));
    process.stdout.write(JSON.stringify(out) + "\n");
}

setTimeout(() => {
    process.stderr.write("read-colors: no answer within 5 s\n");
    process.exit(1);
}, 5000);
main().then(
    () => process.exit(0),
    (e) => {
        process.stderr.write(`read-colors: ${e.message}\n`);
        process.exit(1);
    },
);
