// tool-check.js TOOL SERVER DEVICES_JSON: the player tool's terminal
// commands against the test server, as a player runs them: their output,
// their exit status, what the devices show while `identify` holds them and
// that every device has its mode back afterwards.
"use strict";
const h = require("./harness");
const { assert, path } = h;

const [tool, serverBinary, devicesFile] = process.argv.slice(2);

async function main() {
    const server = await h.startServer(serverBinary, ["--personality", "1.0rc3", "--devices", devicesFile]);
    const dead = await h.startServer(serverBinary, ["--personality", "1.0rc3", "--devices", devicesFile]);
    const deadPort = dead.port;
    await dead.stop(); // nothing listens there now
    try {
        const here = `127.0.0.1:${server.port}`;
        const dir = h.makeFolder([tool], `# mine\nserver = ${here}\n`);
        const copy = path.join(dir, path.basename(tool));
        const good = path.join(dir, "good.ini");
        h.fs.writeFileSync(good, `server = ${here}\n\n[placement]\nTest Mouse = front lower left\nTest Strip / Strip = rear upper left, rear upper right\n`);
        const bad = path.join(dir, "bad.ini");
        h.fs.writeFileSync(bad, "[placement]\nTest Mouse = frnt lower left\nTest Mose = front lower left\nTest Mouse / Whel = none\n");
        // As PowerShell's `echo ... > file` writes it: UTF-16 with its byte-order mark.
        const utf16 = path.join(dir, "utf16.ini");
        h.fs.writeFileSync(utf16, Buffer.concat([Buffer.from([0xff, 0xfe]), Buffer.from("[placement]\r\nTest Mouse = rear upper rihgt\r\n", "utf16le")]));
        const cases = [
            { what: "status names every zone and its runs", args: ["status"], code: 0,
              out: [/server: +127\.0\.0\.1:\d+ \(from .*lightfx-openrgb\.ini\)/, /protocol: 5/, /Test Mouse \/ Wheel \(2 LEDs\)/,
                    /Test Keyboard \/ Keys \(12 LEDs, a grid of 2 x 6\)/, /front lower left 6-7; front lower centre 8-9/] },
            { what: "status says which source it skipped and why", args: ["status"], env: { LFX_OPENRGB_SERVER: "127.0.0.1:99999" },
              code: 0, out: [/skipped LFX_OPENRGB_SERVER=127\.0\.0\.1:99999: the port '99999' is not 1 to 65535/, /protocol: 5/] },
            { what: "a server that does not answer", args: ["status"], env: { LFX_OPENRGB_SERVER: `127.0.0.1:${deadPort}` },
              code: 1, err: [new RegExp(`no OpenRGB server answers at 127\\.0\\.0\\.1:${deadPort} \\(from LFX_OPENRGB_SERVER\\): start OpenRGB`)] },
            { what: "check of settings that are all used", args: ["check", good], code: 0, out: [/:4: used: /, /every line is used/] },
            { what: "check names the nearest location, device and zone", args: ["check", bad], code: 1,
              out: [/:2: IGNORED: .*'front lower left'/, /:3: IGNORED: .*'Test Mouse'/, /:4: IGNORED: 'Test Mouse' has no zone named 'Whel'; the nearest: 'Wheel'/, /3 line\(s\) ignored/] },
            { what: "check of a UTF-16 file", args: ["check", utf16], code: 1, out: [/:1: used: /, /:2: IGNORED: .*'rear upper right'/] },
            { what: "check of a file that is not there", args: ["check", path.join(dir, "missing.ini")], code: 2, err: [/cannot read/] },
            { what: "an unknown command", args: ["frobnicate"], code: 2, err: [/unknown command 'frobnicate'/, /usage: lightfx-openrgb/] },
            { what: "an unknown location", args: ["identify", "front lowr left"], code: 2, err: [/did you mean 'front lower left'/] },
            { what: "seconds that are not a number", args: ["identify", "Test Mouse", "soon"], code: 2, err: [/'soon' is not a number of seconds/] },
            { what: "identify with no server", args: ["identify", "front lower left"], env: { LFX_OPENRGB_SERVER: `127.0.0.1:${deadPort}` },
              code: 1, err: [/no OpenRGB server answers/] },
        ];
        for (const c of cases) {
            const r = await h.run(copy, c.args, c.env || {});
            const where = `${c.what}: ${JSON.stringify(r)}`;
            assert.equal(r.code, c.code, where);
            for (const pattern of c.out || []) assert.match(r.stdout, pattern, where);
            for (const pattern of c.err || []) assert.match(r.stderr, pattern, where);
        }

        const before = await h.readDevices(server.port);
        const modes = before.map((d) => d.mode);
        // One location, a zone alone, and the walk over every location (Enter
        // moves on): lit as asked, and the modes given back at the end.
        const runs = [
            { args: ["identify", "front lower right"], steps: [(d, i) => h.defaultPlaces[d][i] === "front lower right"],
              says: /lit white: front lower right: Test Keyboard \/ Keys LEDs 10-11; Test Mouse \/ Logo LEDs 0; Test Mouse \/ Wheel LEDs 0-1 \(Enter: done\)/ },
            { args: ["identify", "Test Mouse / Wheel", "60"], steps: [(d, i) => d === "Test Mouse" && i >= 1] },
            { args: ["identify", "test keyboard"], steps: [(d) => d === "Test Keyboard"] },
            { args: ["identify"], steps: [(d, i) => h.defaultPlaces[d][i] === "front lower left", (d, i) => h.defaultPlaces[d][i] === "front lower centre"] },
        ];
        for (const r of runs) {
            const p = h.start(copy, r.args, {});
            let from = 0;
            for (const lit of r.steps) {
                await p.waitFor(/lit white: .*\n/, from);
                from = p.stdout.length;
                await h.expectWhite(server.port, lit, `${r.args.join(" ")} to light ${lit}`);
                p.child.stdin.write("\n");
            }
            if (r.args.length === 1) for (let i = r.steps.length; i < 27; ++i) p.child.stdin.write("\n");
            p.child.stdin.end();
            assert.equal(await p.ended, 0, p.stderr);
            assert.match(p.stdout, /every device given back/);
            if (r.says) assert.match(p.stdout, r.says);
            const after = await h.readDevices(server.port);
            assert.deepEqual(after.map((d) => d.mode), modes, `${r.args.join(" ")}: modes given back`);
        }
    } finally {
        await server.stop();
        h.removeFolders();
    }
}

main().then(
    () => console.log("lightfx-openrgb commands: all cases passed"),
    (e) => {
        console.error(e);
        h.removeFolders();
        process.exit(1);
    },
);
