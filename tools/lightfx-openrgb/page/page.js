// The settings page: the box of 27 locations, every device's zones coloured
// by where their LEDs sit, what the player changes, and saving it.
"use strict";

const depths = ["front", "middle", "rear"];
const heights = ["upper", "middle", "lower"]; // shown top to bottom
const columns = ["left", "centre", "right"];
const bitOf = (depth, height, column) => 9 * depth + 3 * height + column;

let state = null;
const pending = new Map(); // key -> [bits] | "none" | "default"
const pendingBrightness = new Map(); // key -> percent | "default"
let placing = null; // the key whose locations a box click changes

function colourOf(bit) {
    if (bit === null || bit === undefined) return null;
    const hue = Math.round((bit % 9) * 40);
    const light = [62, 48, 34][Math.floor(bit / 9)];
    return `hsl(${hue}, 75%, ${light}%)`;
}

function say(text, error) {
    const m = document.getElementById("message");
    m.textContent = text;
    m.className = error ? "error" : "";
}

async function call(path, body) {
    const response = await fetch(path, {
        method: "POST",
        headers: { "Content-Type": "application/json" },
        body: JSON.stringify(body || {}),
    });
    const answer = await response.json().catch(() => ({ ok: false, message: `the tool answered ${response.status}` }));
    say(answer.message, !answer.ok);
    return answer;
}

function element(tag, attributes, text) {
    const e = document.createElement(tag);
    for (const [k, v] of Object.entries(attributes || {})) e.setAttribute(k, v);
    if (text !== undefined) e.textContent = text;
    return e;
}

function wordsOf(list) {
    if (list === "none") return "none (left as OpenRGB has it)";
    if (list === "default") return "its default place";
    return list.map((b) => state.locations[b]).join(", ");
}

// The locations a zone's LEDs use, in order of first use.
function usedBy(places) {
    const out = [];
    for (const p of places) if (p !== null && !out.includes(p)) out.push(p);
    return out;
}

function drawBox() {
    const box = document.getElementById("box");
    box.replaceChildren();
    const chosen = placing && Array.isArray(pending.get(placing)) ? pending.get(placing) : [];
    depths.forEach((depth, d) => {
        const layer = element("div", { class: "layer" });
        layer.append(element("h3", {}, depth));
        const grid = element("div", { class: "grid" });
        heights.forEach((height, row) => {
            const h = 2 - row;
            columns.forEach((column, c) => {
                const bit = bitOf(d, h, c);
                const cell = element("button", { class: "cell", type: "button", "data-bit": bit, title: state.locations[bit] },
                    `${height} ${column}`);
                cell.style.background = colourOf(bit);
                cell.style.color = d === 2 ? "#fff" : "#000";
                if (chosen.includes(bit)) cell.classList.add("chosen");
                cell.addEventListener("click", () => clickLocation(bit));
                grid.append(cell);
            });
        });
        layer.append(grid);
        box.append(layer);
    });
}

async function clickLocation(bit) {
    if (placing) {
        let list = pending.get(placing);
        if (!Array.isArray(list)) list = [];
        list = list.includes(bit) ? list.filter((b) => b !== bit) : [...list, bit];
        if (list.length) pending.set(placing, list);
        else pending.set(placing, "none");
        draw();
        return;
    }
    await call("api/light", { location: bit });
}

function ledsOf(zone) {
    const leds = element("div", { class: "leds" });
    const square = (i) => {
        const led = element("span", { class: "led", title: i === -1 ? "" : `LED ${i}` });
        if (i === -1) led.classList.add("empty");
        else if (colourOf(zone.places[i])) led.style.background = colourOf(zone.places[i]);
        else led.classList.add("dark");
        return led;
    };
    if (zone.rows > 0 && zone.columns > 0 && zone.cells.length === zone.rows * zone.columns) {
        leds.style.gridTemplateColumns = `repeat(${zone.columns}, 14px)`;
        zone.cells.forEach((cell) => leds.append(square(cell)));
    } else {
        leds.style.gridTemplateColumns = `repeat(${Math.min(zone.leds, 32)}, 14px)`;
        for (let i = 0; i < zone.leds; ++i) leds.append(square(i));
    }
    return leds;
}

// The buttons that change where a device or zone sits.
function controlsOf(key, assigned, places, brightness) {
    const span = element("span");
    const choice = pending.has(key) ? pending.get(key) : null;
    const now = assigned === null ? `${wordsOf(usedBy(places))} (default)` : assigned.length ? wordsOf(assigned) : wordsOf("none");
    const where = element("span", { class: "where" }, choice === null ? now : `→ ${wordsOf(choice)} (not saved)`);
    if (choice !== null) where.classList.add("changed");
    const place = element("button", { type: "button", class: "small", "data-place": key }, placing === key ? "Done" : "Place…");
    if (placing === key) place.classList.add("placing");
    place.addEventListener("click", () => {
        if (placing === key) {
            placing = null;
        } else {
            placing = key;
            if (!Array.isArray(pending.get(key))) pending.set(key, []);
            say(`Click the locations for ${key}, in order; then Done.`);
        }
        draw();
    });
    const none = element("button", { type: "button", class: "small", "data-none": key }, "None");
    none.addEventListener("click", () => {
        pending.set(key, "none");
        if (placing === key) placing = null;
        draw();
    });
    const byDefault = element("button", { type: "button", class: "small", "data-default": key }, "Default");
    byDefault.addEventListener("click", () => {
        pending.set(key, "default");
        if (placing === key) placing = null;
        draw();
    });
    const dim = element("input", { type: "number", min: 1, max: 100, class: "small", "data-brightness": key,
        title: `brightness of ${key}, in %`, placeholder: brightness === null ? "100" : String(brightness) });
    if (pendingBrightness.has(key) && pendingBrightness.get(key) !== "default") dim.value = pendingBrightness.get(key);
    dim.addEventListener("change", () => {
        pendingBrightness.set(key, dim.value ? Number(dim.value) : "default");
        drawSettings();
    });
    span.append(where, place, none, byDefault, element("span", { class: "where" }, "brightness %"), dim);
    return span;
}

function drawDevices() {
    const devices = document.getElementById("devices");
    devices.replaceChildren();
    if (!state.reached) {
        devices.append(element("p", { class: "error" }, state.advice));
        return;
    }
    state.devices.forEach((device) => {
        const box = element("div", { class: "device" });
        const name = element("button", { class: "name", type: "button", "data-light": device.name }, device.name);
        name.addEventListener("click", () => call("api/light", { target: device.name }));
        const all = device.zones.flatMap((z) => z.places);
        box.append(name, controlsOf(device.name, device.assigned, all, device.brightness));
        device.zones.forEach((zone) => {
            const z = element("div", { class: "zone" });
            const zoneName = element("button", { class: "name", type: "button", "data-light": zone.key }, zone.name);
            zoneName.addEventListener("click", () => call("api/light", { target: zone.key }));
            z.append(zoneName, controlsOf(zone.key, zone.assigned, zone.places, zone.brightness), ledsOf(zone));
            box.append(z);
        });
        devices.append(box);
    });
}

function drawSettings() {
    document.getElementById("server").textContent =
        `Server ${state.server}` + (state.reached ? `, protocol ${state.protocol}, ${state.devices.length} device(s)` : ": not answering");
    document.getElementById("settings-path").textContent = `Settings file: ${state.settingsState}`;
    const brightness = document.getElementById("brightness");
    brightness.placeholder = String(state.brightness);
    const changes = [...pending.entries()].map(([k, v]) => `${k} = ${wordsOf(v)}`);
    for (const [k, v] of pendingBrightness) changes.push(`${k}: brightness ${v === "default" ? "as the rest" : `${v} %`}`);
    document.getElementById("pending").textContent = changes.length ? `Not saved yet: ${changes.join("; ")}` : "";
    const list = document.getElementById("verdicts");
    list.replaceChildren();
    for (const v of state.verdicts) {
        const item = element("li", { class: v.used ? "used" : "ignored" }, `line ${v.line}: ${v.used ? "used" : "ignored"}: ${v.why}`);
        list.append(item);
    }
}

function draw() {
    drawBox();
    drawDevices();
    drawSettings();
}

async function load() {
    const response = await fetch("api/state");
    state = await response.json();
    draw();
}

async function save() {
    placing = null;
    const assignments = [...pending.entries()].map(([key, locations]) => ({
        key,
        locations: Array.isArray(locations) && locations.length === 0 ? "none" : locations,
    }));
    const value = document.getElementById("brightness").value;
    const brightnessOf = [...pendingBrightness.entries()].map(([key, percent]) => ({ key, percent }));
    const answer = await call("api/save", { assignments, brightnessOf, brightness: value ? Number(value) : null });
    if (answer.ok) {
        pending.clear();
        pendingBrightness.clear();
        document.getElementById("brightness").value = "";
    }
    await load();
    say(answer.message, !answer.ok);
}

document.getElementById("save").addEventListener("click", save);
document.getElementById("dark").addEventListener("click", () => call("api/dark"));
document.getElementById("reload").addEventListener("click", () => load().then(() => say("read again")));
document.getElementById("quit").addEventListener("click", async () => {
    await call("api/quit");
    document.querySelectorAll("button").forEach((b) => (b.disabled = true));
});
load().catch((e) => say(`could not read the tool: ${e.message}`, true));
