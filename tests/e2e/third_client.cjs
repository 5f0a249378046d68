// A third member outside the app: connects with the token, starts a short event and leaves
// once the backend has announced it. Prints the announced record as one JSON line.
//
// usage: node third_client.cjs <backend dir> <url> <duration in seconds>   (token in E2E_TOKEN)
'use strict';
const path = require('node:path');
const { createRequire } = require('node:module');

const [backendDir, url, duration] = process.argv.slice(2);
const { io } = createRequire(path.join(path.resolve(backendDir), 'package.json'))('socket.io-client');

const fail = (message) => {
    console.error(`third client: ${message}`);
    process.exit(1);
};
setTimeout(() => fail('no eventStarted within 10 s'), 10000).unref();

const socket = io(url, {
    transports: ['websocket'],
    query: { token: process.env.E2E_TOKEN || '' },
    reconnection: false,
    timeout: 10000,
});
let record;
socket.on('connect', () => {
    record = { id: 'e2e-short', name: 'Kurztest', duration: Number(duration), startTime: Date.now() };
    socket.emit('startEvent', record);
});
socket.on('eventStarted', (started) => {
    if (!record || !started || started.id !== record.id) return;
    console.log(JSON.stringify(started));
    socket.close();
    process.exit(0);
});
socket.on('connect_error', (error) => fail(`connect_error: ${error.message}`));
