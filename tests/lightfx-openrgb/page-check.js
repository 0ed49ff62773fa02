// page-check.js TOOL RUNTIME GAME SERVER DEVICES_JSON CHROMIUM: the player
// tool's page in a real browser (Debian's chromium, headless, driven by
// puppeteer-core) against the test server: the guards refuse other pages;
// a click lights a location and a zone white, as the independent SDK client
// reads them; a zone placed on the page and saved is where a game started
// afterwards shows it, the file keeping the player's comments and unknown
// lines, the previous one kept; a folder the player cannot write is said so.
"use strict";
const http = require("node:http");
const puppeteer = require("puppeteer-core");
const h = require("./harness");
const { assert, fs, path } = h;

const [tool, runtime, game, serverBinary, devicesFile, chromium] = process.argv.slice(2);

// A request as any client may make it, with the headers it chooses.
function request(address, { method = "GET", headers = {}, body } = {}) {
    return new Promise((resolve, reject) => {
        const r = http.request(address, { method, headers }, (res) => {
            let text = "";
            res.on("data", (d) => (text += d));
            res.on("end", () => resolve({ status: res.statusCode, text }));
        });
        r.on("error", reject);
        r.end(body);
    });
}

// The tool's page: its address, from the tool's first line.
async function openTool(program, env, prefix = []) {
    const command = prefix.length ? prefix[0] : program;
    const args = [...prefix.slice(1), ...(prefix.length ? [program] : []), "page", "--no-browser"];
    const p = h.start(command, args, env);
    const address = (await p.waitFor(/^(http:\/\/127\.0\.0\.1:\d+\/[0-9a-f]{32}\/)\n/))[1];
    const origin = new URL(address).origin;
    const post = (call, body, headers = {}) =>
        request(address + call, { method: "POST", headers: { Origin: origin, "Content-Type": "application/json", ...headers }, body: JSON.stringify(body) });
    return { p, address, origin, post };
}

function locationColour(bit) {
    return [bit * 9, 255 - bit * 9, 0x40].map((v) => v.toString(16).padStart(2, "0")).join("");
}

async function main() {
    const server = await h.startServer(serverBinary, ["--personality", "1.0rc3", "--devices", devicesFile]);
    let browser;
    try {
        const settings = `# my lights\r\nserver = 127.0.0.1:${server.port}\r\n\r\n[mine]\r\nkept = as it was\r\n\r\n[placement]\r\n; the mouse where it is\r\nTest Mouse = front lower right\r\n`;
        const dir = h.makeFolder([tool, runtime, game], settings);
        const ini = path.join(dir, "lightfx-openrgb.ini");
        const t = await openTool(path.join(dir, path.basename(tool)), {});
        const untouched = await h.readDevices(server.port);

        // No token, another Host, or a write from another Origin (or none) is refused, and lights nothing.
        const foreign = [
            { what: "no token", address: `${t.origin}/`, status: 404 },
            { what: "another token", address: `${t.origin}/${"0".repeat(32)}/api/state`, status: 404 },
            { what: "a name that resolves here", address: t.address, headers: { Host: `evil.example:${new URL(t.origin).port}` }, status: 403 },
            { what: "localhost", address: t.address, headers: { Host: `localhost:${new URL(t.origin).port}` }, status: 403 },
            { what: "a write from another site", address: `${t.address}api/light`, method: "POST", headers: { Origin: "http://evil.example" }, body: '{"location":2}', status: 403 },
            { what: "a write with no Origin", address: `${t.address}api/save`, method: "POST", body: '{"assignments":[]}', status: 403 },
            { what: "a save from another site", address: `${t.address}api/save`, method: "POST", headers: { Origin: "null" }, body: '{"assignments":[]}', status: 403 },
        ];
        for (const f of foreign) {
            const r = await request(f.address, f);
            assert.equal(r.status, f.status, `${f.what}: ${r.text}`);
        }
        assert.deepEqual(await h.readDevices(server.port), untouched, "a refused request lit something");
        assert.equal(fs.readFileSync(ini, "utf8"), settings, "a refused request changed the settings");
        assert.equal((await request(t.address)).status, 200);

        browser = await puppeteer.launch({ executablePath: chromium, headless: true, args: ["--no-sandbox"] });
        const page = await browser.newPage();
        await page.goto(t.address);
        await page.waitForSelector('[data-light="Test Strip / Strip"]');
        // front lower right is bit 2; the keyboard's right third of its lower row and the mouse sit there.
        await page.click('[data-bit="2"]');
        await h.expectWhite(server.port, (d, i) => h.defaultPlaces[d][i] === "front lower right", "a clicked location to light");
        await page.click('[data-light="Test Mouse / Wheel"]');
        await h.expectWhite(server.port, (d, i) => d === "Test Mouse" && i >= 1, "a clicked zone to light");

        // The strip to front upper left (bit 6) at half brightness, saved.
        await page.click('[data-place="Test Strip / Strip"]');
        await page.click('[data-bit="6"]');
        await page.click('[data-place="Test Strip / Strip"]');
        await page.type('[data-brightness="Test Strip / Strip"]', "50");
        await page.keyboard.press("Tab");
        await page.click("#save");
        await page.waitForFunction(() => /^saved /.test(document.getElementById("message").textContent), { timeout: 10000 });
        const saved = fs.readFileSync(ini, "utf8");
        assert.equal(fs.readFileSync(`${ini}.bak`, "utf8"), settings, "the previous file kept");
        for (const line of ["# my lights", "[mine]", "kept = as it was", "; the mouse where it is", "Test Mouse = front lower right", "Test Strip / Strip = front upper left", "[brightness]", "Test Strip / Strip = 50%"])
            assert.ok(saved.split("\r\n").includes(line), `${line} in ${JSON.stringify(saved)}`);
        await page.click("#quit");
        assert.equal(await t.p.ended, 0, t.p.stderr);
        assert.deepEqual((await h.readDevices(server.port)).map((d) => d.mode), untouched.map((d) => d.mode), "modes given back");

        // A game started now shows the strip in front upper left's colour, at half brightness.
        const g = h.start(path.join(dir, path.basename(game)), [path.join(dir, path.basename(runtime))], {});
        await g.waitFor(/lit\n/);
        await h.until(async () => {
            const strip = (await h.readDevices(server.port)).find((d) => d.name === "Test Strip");
            const half = locationColour(6).match(/../g).map((c) => parseInt(c, 16) / 2);
            return strip.colors.every((c) => c.match(/../g).every((v, i) => Math.abs(parseInt(v, 16) - half[i]) <= 1));
        }, "the game to show the strip at front upper left");
        g.child.stdin.end("\n");
        assert.equal(await g.ended, 0, g.stderr);

        // A folder the player cannot write: said so, and saved where they can.
        const readOnly = h.makeFolder([tool], `server = 127.0.0.1:${server.port}\n`);
        const home = h.makeFolder([]);
        fs.chmodSync(readOnly, 0o555);
        // Root writes anywhere: without its override of file permissions it is held to them as a player is.
        const prefix = process.getuid && process.getuid() === 0 ? ["setpriv", "--bounding-set=-dac_override,-dac_read_search"] : [];
        const r = await openTool(path.join(readOnly, path.basename(tool)), { HOME: home }, prefix);
        const answer = await r.post("api/save", { assignments: [{ key: "Test Mouse", locations: "none" }] });
        assert.equal(answer.status, 500, answer.text);
        const said = JSON.parse(answer.text);
        assert.match(said.message, /you may not write in .*nothing was changed there.*saved as .*copy that file into/);
        assert.equal(said.savedTo, path.join(home, "lightfx-openrgb.ini"));
        assert.match(fs.readFileSync(said.savedTo, "utf8"), /\[placement\]\nTest Mouse = none\n/);
        assert.equal(fs.readFileSync(path.join(readOnly, "lightfx-openrgb.ini"), "utf8"), `server = 127.0.0.1:${server.port}\n`);
        await r.post("api/quit", {});
        assert.equal(await r.p.ended, 0, r.p.stderr);
    } finally {
        if (browser) await browser.close();
        await server.stop();
        h.removeFolders();
    }
}

main().then(
    () => console.log("lightfx-openrgb page: all checks passed"),
    (e) => {
        console.error(e);
        h.removeFolders();
        process.exit(1);
    },
);
