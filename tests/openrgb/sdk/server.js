// Starts openrgb-test-server for a Node check and stops it again.
"use strict";
const { spawn } = require("node:child_process");

function startServer(binary, args) {
    return new Promise((resolve, reject) => {
        const child = spawn(binary, args, { stdio: ["ignore", "pipe", "inherit"] });
        let out = "";
        const timer = setTimeout(() => reject(new Error("server did not start")), 20000);
        child.on("error", reject);
        child.on("exit", (code) => reject(new Error(`server exited with ${code} before listening`)));
        child.stdout.on("data", (chunk) => {
            out += chunk;
            const match = /^listening 127\.0\.0\.1:(\d+)\n/.exec(out);
            if (!match) return;
            clearTimeout(timer);
            child.removeAllListeners("exit");
            resolve({
                port: Number(match[1]),
                stop: () =>
                    new Promise((done) => {
                        child.on("exit", (code, signal) => done(code ?? signal));
                        child.kill("SIGTERM");
                    }),
            });
        });
    });
}

module.exports = { startServer };
