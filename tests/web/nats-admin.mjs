// A bare administrator's connection to a test server, for what morvelle-admin will not do
// (publish a message as it stands, signed wrongly or not at all): signs in with the server
// folder's administrator identity, publishes, and waits for the server's answer to a PING
// (so that what it refused has been said by then).
import crypto from 'node:crypto';
import fs from 'node:fs';
import net from 'node:net';
import path from 'node:path';

const base32 = 'ABCDEFGHIJKLMNOPQRSTUVWXYZ234567';

function fromBase32(text) {
  let bits = 0;
  let value = 0;
  const out = [];
  for (const c of text) {
    const v = base32.indexOf(c);
    if (v < 0) throw new Error('not base32');
    value = (value << 5) | v;
    bits += 5;
    if (bits >= 8) {
      out.push((value >>> (bits - 8)) & 0xff);
      bits -= 8;
    }
  }
  return Buffer.from(out);
}

/// An Ed25519 private key from an identity's seed text (two prefix bytes, the 32-byte seed,
/// a checksum).
export function keyFromSeed(seedText) {
  const raw = fromBase32(seedText).subarray(2, 34);
  return crypto.createPrivateKey({
    key: Buffer.concat([Buffer.from('302e020100300506032b657004220420', 'hex'), raw]),
    format: 'der', type: 'pkcs8',
  });
}

/// Connects as the server folder's administrator. Resolves to { publish, close }:
/// publish(subject, payload, headers) resolves once the server has answered a PING after it,
/// and rejects with the server's -ERR if it refused anything.
export function connectAdmin(serverDir) {
  const server = JSON.parse(fs.readFileSync(path.join(serverDir, 'server.json'), 'utf8'));
  const identity = JSON.parse(fs.readFileSync(path.join(serverDir, 'admin-identity.json'), 'utf8'));
  const key = keyFromSeed(identity.seed);
  const socket = net.connect(server.port, server.host);
  let buffered = '';
  const waiting = [];
  let failure = null;
  socket.setEncoding('latin1');
  return new Promise((resolve, reject) => {
    let ready = false;
    socket.on('error', (e) => { failure = e; if (!ready) reject(e); waiting.splice(0).forEach((w) => w.reject(e)); });
    socket.on('data', (chunk) => {
      buffered += chunk;
      let at;
      while ((at = buffered.indexOf('\r\n')) >= 0) {
        const line = buffered.slice(0, at);
        buffered = buffered.slice(at + 2);
        if (line.startsWith('INFO ')) {
          const info = JSON.parse(line.slice(5));
          const sig = crypto.sign(null, Buffer.from(info.nonce), key).toString('base64url');
          socket.write(`CONNECT ${JSON.stringify({ verbose: false, pedantic: false, headers: true,
            protocol: 1, lang: 'node', version: '0', nkey: identity.publicKey, sig })}\r\nPING\r\n`);
        } else if (line === 'PING') {
          socket.write('PONG\r\n');
        } else if (line === 'PONG') {
          if (!ready) {
            ready = true;
            resolve({ publish, close: () => socket.destroy() });
          } else {
            const w = waiting.shift();
            if (w) (failure ? w.reject(failure) : w.resolve());
          }
        } else if (line.startsWith('-ERR')) {
          failure = new Error(line);
          if (!ready) reject(failure);
        }
      }
    });
  });

  function publish(subject, payload, headers) {
    const body = Buffer.from(payload);
    let frame;
    if (headers) {
      const head = Buffer.from('NATS/1.0\r\n' +
        Object.entries(headers).map(([k, v]) => `${k}: ${v}\r\n`).join('') + '\r\n');
      frame = Buffer.concat([Buffer.from(`HPUB ${subject} ${head.length} ${head.length + body.length}\r\n`),
        head, body, Buffer.from('\r\nPING\r\n')]);
    } else {
      frame = Buffer.concat([Buffer.from(`PUB ${subject} ${body.length}\r\n`), body, Buffer.from('\r\nPING\r\n')]);
    }
    return new Promise((resolve, reject) => {
      waiting.push({ resolve, reject });
      socket.write(frame);
    });
  }
}
