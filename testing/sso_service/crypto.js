'use strict';
// The proof exchange of the sign-on protocol, shared by the service and the
// script client (client.js). The C++ client (platform/passgate) computes the
// same values; README.md describes them.
//
// Key material K per method:
//   password  PBKDF2-HMAC-SHA256(password digest, account salt, iterations, 32)
//   session   the 32-byte session key issued with an earlier login
//   qr        the 32-byte secret the client made for its QR task
// From K: ClientKey = HMAC(K, "Client Key"), StoredKey = SHA-256(ClientKey),
// ServerKey = HMAC(K, "Server Key"). The service keeps only StoredKey and
// ServerKey. The client proves K with ClientKey XOR HMAC(StoredKey, AuthMessage),
// where AuthMessage binds both nonces, so a proof is good for one attempt only.

const crypto = require('node:crypto');

const DIGEST_LABEL = Buffer.from('Cirrola sign-on password digest v1\0', 'utf8');

// The 16-byte digest the secure password control hands out for a password.
function passwordDigest(password) {
  return sha256(Buffer.concat([DIGEST_LABEL, Buffer.from(password, 'utf8')])).subarray(0, 16);
}

function sha256(data) {
  return crypto.createHash('sha256').update(data).digest();
}

function hmac(key, data) {
  return crypto.createHmac('sha256', key).update(data).digest();
}

function saltedPassword(digest, salt, iterations) {
  return crypto.pbkdf2Sync(digest, salt, iterations, 32, 'sha256');
}

// StoredKey and ServerKey of key material K (and ClientKey for the client).
function deriveKeys(k) {
  const clientKey = hmac(k, 'Client Key');
  return { clientKey, storedKey: sha256(clientKey), serverKey: hmac(k, 'Server Key') };
}

// The text both sides sign: every field of the attempt, in a fixed order.
function authMessage(f) {
  return [
    'pg-auth-v1',
    f.method,
    f.purpose,
    Buffer.from(f.account, 'utf8').toString('hex'),
    String(f.serviceId >>> 0),
    f.clientNonce,
    f.serverNonce,
    f.salt || '',
    String(f.iterations || 0),
    f.authId,
  ].join(',');
}

function xor(a, b) {
  const out = Buffer.alloc(a.length);
  for (let i = 0; i < a.length; i++) out[i] = a[i] ^ b[i];
  return out;
}

function clientProof(k, message) {
  const { clientKey, storedKey } = deriveKeys(k);
  return xor(clientKey, hmac(storedKey, message));
}

// True when proof shows knowledge of the K behind storedKey.
function verifyProof(storedKey, message, proof) {
  if (!Buffer.isBuffer(proof) || proof.length !== 32) return false;
  const clientKey = xor(proof, hmac(storedKey, message));
  return crypto.timingSafeEqual(sha256(clientKey), storedKey);
}

function serverSignature(serverKey, message) {
  return hmac(serverKey, message);
}

// A one-time pad for a secret the answer carries (session key, ticket key).
function pad(serverKey, label, message, length) {
  return hmac(serverKey, `${label}\n${message}`).subarray(0, length);
}

module.exports = {
  passwordDigest, sha256, hmac, saltedPassword, deriveKeys, authMessage, xor,
  clientProof, verifyProof, serverSignature, pad,
};
