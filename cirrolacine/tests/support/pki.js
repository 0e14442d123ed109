'use strict';
// Throw-away certificates for the player's tests and benchmark, made with the
// openssl command in a folder of the caller's:
//   - a test authority and a server certificate for localhost and 127.0.0.1
//     (the loopback video server), and
//   - a publisher authority with code-signing certificates for the signer
//     check of login programs: the maker's, another maker's, and the maker's
//     name under an authority nobody trusts.
// Nothing of it is ever committed.
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');

function openssl(args, cwd) {
  execFileSync('openssl', args, { cwd, stdio: ['ignore', 'ignore', 'pipe'] });
}

function authority(dir, name, subject) {
  openssl(['req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-sha256', '-days', '2', '-subj', subject,
           '-addext', 'basicConstraints=critical,CA:TRUE', '-addext', 'keyUsage=critical,keyCertSign,cRLSign',
           '-keyout', `${name}.key`, '-out', `${name}.pem`], dir);
  return { cert: path.join(dir, `${name}.pem`), key: path.join(dir, `${name}.key`) };
}

function issue(dir, name, ca, subject, extensions) {
  const ext = path.join(dir, `${name}.ext`);
  fs.writeFileSync(ext, extensions.join('\n') + '\n');
  openssl(['req', '-newkey', 'rsa:2048', '-nodes', '-sha256', '-subj', subject, '-keyout', `${name}.key`,
           '-out', `${name}.csr`], dir);
  openssl(['x509', '-req', '-in', `${name}.csr`, '-CA', ca.cert, '-CAkey', ca.key, '-CAcreateserial', '-days', '2',
           '-sha256', '-extfile', ext, '-out', `${name}.pem`], dir);
  return { cert: path.join(dir, `${name}.pem`), key: path.join(dir, `${name}.key`) };
}

// The loopback server's authority and certificate.
function makeServerPki(dir) {
  fs.mkdirSync(dir, { recursive: true });
  const ca = authority(dir, 'server-ca', '/CN=Cirrola player test authority');
  const server = issue(dir, 'localhost', ca, '/CN=localhost', [
    'basicConstraints=CA:FALSE', 'keyUsage=digitalSignature,keyEncipherment', 'extendedKeyUsage=serverAuth',
    'subjectAltName=DNS:localhost,IP:127.0.0.1',
  ]);
  return { caFile: ca.cert, cert: server.cert, key: server.key };
}

const CODE_SIGNING = ['basicConstraints=CA:FALSE', 'keyUsage=digitalSignature', 'extendedKeyUsage=codeSigning'];

// The publisher's authority and its signers.
function makePublisherPki(dir) {
  fs.mkdirSync(dir, { recursive: true });
  const ca = authority(dir, 'publisher-ca', '/CN=Orvane Test Root');
  const stranger = authority(dir, 'stranger-ca', '/CN=Nobody Trusts Me');
  return {
    caFile: ca.cert,
    makerName: 'orvane',
    maker: issue(dir, 'maker', ca, '/O=Orvane Technology/CN=Orvane Technology Co., Ltd.', CODE_SIGNING),
    otherMaker: issue(dir, 'other-maker', ca, '/CN=Someone Else Ltd.', CODE_SIGNING),
    notForCode: issue(dir, 'not-for-code', ca, '/CN=Orvane Web Server',
                      ['basicConstraints=CA:FALSE', 'extendedKeyUsage=serverAuth']),
    untrusted: issue(dir, 'untrusted', stranger, '/CN=Orvane Technology Co., Ltd.', CODE_SIGNING),
  };
}

// Signs a file with a signer: the detached signature beside it (file + ".sig").
function signFile(file, signer) {
  openssl(['cms', '-sign', '-binary', '-in', file, '-signer', signer.cert, '-inkey', signer.key, '-outform', 'DER',
           '-out', `${file}.sig`]);
}

module.exports = { makeServerPki, makePublisherPki, signFile };
