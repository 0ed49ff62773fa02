// What the player tool's checks share: the test server, a folder where the
// tool (and the runtime) lie with their settings, the tool run as a player
// runs it, and the devices read back with the independent openrgb-sdk client.
"use strict";
const assert = require("node:assert/strict");
const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");
const { spawn } = require("node:child_process");
const { Client } = require("openrgb-sdk");
const { startServer } = require("../openrgb/sdk/server");

const hex = (c) => [c.red, c.green, c.blue].map((v) => v.toString(16).padStart(2, "0")).join("");
const folders = [];

// A fresh folder holding copies of `files` (their names kept) and, if given,
// lightfx-openrgb.ini with `settings`; removed by removeFolders.
function makeFolder(files, settings) {
    const dir = fs.mkdtempSync(path.join(os.tmpdir(), "lfxb-tool-"));
    folders.push(dir);
    for (const file of files) {
        const to = path.join(dir, path.basename(file));
        fs.copyFileSync(file, to);
        fs.chmodSync(to, 0o755);
    }
    if (settings !== undefined) fs.writeFileSync(path.join(dir, "lightfx-openrgb.ini"), settings);
    return dir;
}

function removeFolders() {
    for (const dir of folders.splice(0)) {
        fs.chmodSync(dir, 0o755);
        fs.rmSync(dir, { recursive: true, force: true });
    }
}

// Runs a program to its end: its status and what it printed.
function run(program, args, env, options = {}) {
    return new Promise((resolve, reject) => {
        const child = spawn(program, args, { env: { ...process.env, ...env }, stdio: ["pipe", "pipe", "pipe"], ...options });
        let stdout = "", stderr = "";
        child.stdout.on("data", (d) => (stdout += d));
        child.stderr.on("data", (d) => (stderr += d));
        child.on("error", reject);
        child.on("close", (code) => resolve({ code, stdout, stderr }));
        child.stdin.end();
    });
}

// A program left running: its output as it comes, a way to wait for a line.
function start(program, args, env, options = {}) {
    const child = spawn(program, args, { env: { ...process.env, ...env }, stdio: ["pipe", "pipe", "pipe"], ...options });
    const p = { child, stdout: "", stderr: "" };
    child.stdout.on("data", (d) => (p.stdout += d));
    child.stderr.on("data", (d) => (p.stderr += d));
    p.ended = new Promise((resolve) => child.on("close", (code) => resolve(code)));
    p.waitFor = (pattern, from = 0) =>
        until(() => pattern.exec(p.stdout.slice(from)), `${program} ${args.join(" ")} to print ${pattern}`, 20000, () => p.stderr);
    return p;
}

// Polls `probe` until it gives something truthy.
async function until(probe, what, ms = 10000, more = () => "") {
    const end = Date.now() + ms;
    let last;
    for (;;) {
        try {
            last = await probe();
            if (last) return last;
        } catch (e) {
            last = e;
        }
        if (Date.now() > end) throw new Error(`waited ${ms / 1000} s for ${what}; last: ${last} ${more()}`);
        await new Promise((r) => setTimeout(r, 50));
    }
}

// Every device's name, active mode and LED colours as hex, by openrgb-sdk.
async function readDevices(port) {
    const client = new Client("lightfx-openrgb-check", port, "127.0.0.1");
    await client.connect();
    try {
        const devices = await client.getAllControllerData();
        return devices.map((d) => ({ name: d.name, mode: d.activeMode, colors: d.colors.map(hex) }));
    } finally {
        client.disconnect();
    }
}

// The LEDs of each test device that sit at a location by default (the
// devices of tests/openrgb/runtime/devices.json, placed as docs/openrgb.md says).
const defaultPlaces = {
    "Test Keyboard": ["front upper left", "front upper left", "front upper centre", "front upper centre",
        "front upper right", "front upper right", "front lower left", "front lower left", "front lower centre",
        "front lower centre", "front lower right", "front lower right"],
    "Test Mouse": ["front lower right", "front lower right", "front lower right"],
    "Test Strip": [...Array(3).fill("rear middle left"), ...Array(3).fill("rear middle centre"), ...Array(3).fill("rear middle right")],
    "Test Fan": Array(4).fill("middle upper centre"),
};

// Holds that exactly the LEDs `lit(device, led)` picks are white and the
// rest of every device that has a per-LED mode is dark.
async function expectWhite(port, lit, what) {
    let devices;
    await until(async () => {
        devices = await readDevices(port);
        return devices.every((d) => d.name === "Test Fan" || d.colors.every((c, i) => c === (lit(d.name, i) ? "ffffff" : "000000")));
    }, what, 10000, () => JSON.stringify(devices));
}

module.exports = { assert, fs, os, path, makeFolder, removeFolders, run, start, until, readDevices, startServer, defaultPlaces, expectWhite };
