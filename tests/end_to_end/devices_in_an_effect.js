// Writes a devices file whose devices are each in an effect of OpenRGB's own
// (a mode without per-LED colours, as a player's devices often are) when the
// game starts: the release gives the effect back and the game's last colours
// stay in the LEDs, for a check that reads them afterwards.
// Usage: node devices_in_an_effect.js DEVICES.json OUT.json
const fs = require("fs");
const all = JSON.parse(fs.readFileSync(process.argv[2], "utf8"));
for (const version of Object.values(all.versions))
  for (const device of version.devices) {
    device.modes.unshift({ name: "Rainbow Wave", value: 100, flags: 0, color_mode: 0 });
    device.active_mode = 0;
  }
fs.writeFileSync(process.argv[3], JSON.stringify(all));
