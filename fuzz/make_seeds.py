#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets (corpus/<target>/). Run it
from anywhere; it rewrites the files it makes and leaves others alone. The
pictures are made byte by byte, but the JPEGs, which start from a small
picture made by ImageMagick's convert and get their declared size changed.
"""
import json
import os
import struct
import subprocess
import tempfile
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))


def put(target, name, data):
    folder = os.path.join(HERE, 'corpus', target)
    os.makedirs(folder, exist_ok=True)
    if isinstance(data, str):
        data = data.encode()
    with open(os.path.join(folder, name), 'wb') as f:
        f.write(data)


# --- the relay ---
def relay():
    for i, (url, head) in enumerate([
        ('https://media.example.com:8443/v/1.mp4?sig=ab#frag',
         'GET /?index=3&token=abc HTTP/1.1\r\nHost: 127.0.0.1:5000\r\nRange: bytes=0-\r\nCookie: x=1\r\n\r\n'),
        ('https://[::1]/a', 'HEAD /?token=t&index=-2 HTTP/1.1\r\nhost: a\r\nHOST: b\r\n\r\n'),
        ('media.example.com', 'GET /?index=1 HTTP/1.0\r\n\r\n'),
    ]):
        put('relay_request', f'request-{i}', bytes([len(url)]) + url.encode() + head.encode())
    for i, (first, stream) in enumerate([
        (0x20, 'HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhelloHTTP/1.1 204 No Content\r\n\r\n'),
        (0x08, 'HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n'
               '5;x=y\r\nhello\r\n0\r\nTrailer: 1\r\n\r\n'),
        (0x01, 'HTTP/1.1 206 Partial Content\r\ncontent-length: 10\r\n\r\n'),
        (0xfe, 'HTTP/1.0 200 OK\r\n\r\nuntil the end'),
    ]):
        put('relay_answer', f'answer-{i}', bytes([first]) + stream.encode())


# --- the channel ---
def frame(payload):
    payload = payload.encode()
    return struct.pack('>I', len(payload)) + payload


def duct():
    hello = '{"type":"hello","version":1,"nonce":"' + '0' * 64 + '","proof":"' + 'a' * 64 + '"}'
    play = ('{"type":"request","id":7,"client":"player","slot":"Play","args":{"fileId":"f1","title":"t",'
            '"sourceUrl":"https://a/b","hdUrl":"","cookie":"c","reservedText":"","reservedInts":[1,2,3,4,5,6],'
            '"vipLevel":2,"uin":"18446744073709551615"}}')
    proxy = ('{"type":"request","id":8,"client":"c","slot":"SetProxy","args":{"kind":1,"options":'
             '{"type":1,"address":"127.0.0.1","port":"8080","account":"u","password":"p"}}}')
    put('duct_frame', 'handshake', bytes([0x80 | 3]) + frame(hello))
    put('duct_frame', 'requests', bytes([0x10]) + frame(play) + frame(proxy) + frame('{"type":"reply","id":1,"code":0}'))
    put('duct_frame', 'wrong-kinds', bytes([0x7f]) + frame('{"type":"request","id":"1","args":{"fileId":5,'
                                                          '"reservedInts":"x","uin":12,"vipLevel":"2"}}'))


# --- the secure edit module file ---
def pwdedit():
    block = bytes(range(24))
    sig = bytes.fromhex('3044022000' + '11' * 31 + '022000' + '22' * 31)
    body = b'\x7fELF' + b'\0' * 60
    trailer = block + struct.pack('<H', len(sig)) + sig
    trailer += struct.pack('<I', len(trailer) + 12) + b'KSSESIG1'
    put('pwdedit_module', 'signed', body + trailer)
    put('pwdedit_module', 'trailer-only', trailer)


# --- the offset table ---
def offset_table():
    def head(file_size, slice_units, hole_kib):
        return struct.pack('<QBI', file_size, slice_units, hole_kib)
    rec = lambda off, st: struct.pack('<qi', off, st)
    mib = 1 << 20
    put('offset_table', 'three-slices', head(3 * mib // 2, 0, 0) + rec(0, 2) + rec(524288, 0) + rec(1048576, 2))
    put('offset_table', 'foreign-records', head(10 * mib, 16, 0) + rec(0, 2) + rec(5, 2) + rec(1 << 40, 2) + b'\1\2')
    put('offset_table', 'unknown-size', head(0, 0, 0) + rec(0, 0))
    # A table far larger than any a task of two slices writes: 2 GiB, most
    # of it a hole.
    put('offset_table', 'oversized-2gib', head(mib, 0, 2 * mib) + rec(0, 2))


def fetch_headers():
    put('fetch_headers', 'redirect-then-range',
        'HTTP/1.1 302 Found\r\nLocation: https://b/x\r\nContent-Length: 0\r\n\r\n'
        'HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 0-9/100\r\ncontent-length: 10\r\n'
        'X-ErrNo: 5\r\nETag:  "abc" \r\n\r\n')
    put('fetch_headers', 'interim', 'HTTP/1.1 100 Continue\r\n\r\nHTTP/2 200\r\nuser-returncode: -3\r\nA:\r\n:b\r\n\r\n')


# --- the typed-data codec ---
def data_codec():
    def key(k):
        return struct.pack('<I', len(k)) + k.encode()
    def text(t):
        u = t.encode('utf-16-le')
        return struct.pack('<I', len(u) // 2) + u
    inner = struct.pack('<I', 1) + key('n') + bytes([5]) + struct.pack('<q', 42)
    items = [
        key('i') + bytes([5]) + struct.pack('<q', -1),
        key('d') + bytes([10]) + struct.pack('<d', 1.5),
        key('s') + bytes([13]) + text('h\u00e9llo'),
        key('b') + bytes([14]) + struct.pack('<I', 3) + b'abc',
        key('m') + bytes([11]) + bytes(16),
        key('bag') + bytes([15, 1]) + inner,
        key('list') + bytes([16]) + struct.pack('<I', 2) + bytes([5]) + struct.pack('<q', 1) + bytes([15, 0]),
    ]
    put('data_codec', 'every-kind', b'OVD1' + struct.pack('<I', len(items)) + b''.join(items))
    put('data_codec', 'empty', b'OVD1' + struct.pack('<I', 0))


# --- program files ---
def pe_version():
    rc = '''1 VERSIONINFO
FILEVERSION 1,2,3,4
PRODUCTVERSION 1,2,0,0
BEGIN
  BLOCK "StringFileInfo"
  BEGIN
    BLOCK "040904b0"
    BEGIN
      VALUE "FileDescription", "Fuzz seed"
      VALUE "ProductName", "Cirrola"
      VALUE "FileVersion", "1.2.3.4"
    END
  END
  BLOCK "VarFileInfo"
  BEGIN
    VALUE "Translation", 0x409, 1200
  END
END
'''
    with tempfile.TemporaryDirectory() as d:
        for bits, prefix, emul in ((64, 'x86_64-w64-mingw32', 'i386pep'), (32, 'i686-w64-mingw32', 'i386pe')):
            open(os.path.join(d, 'v.rc'), 'w').write(rc)
            open(os.path.join(d, 'e.s'), 'w').write('.text\n.globl start\nstart: ret\n')
            subprocess.run([f'{prefix}-windres', '--preprocessor=cpp', 'v.rc', '-O', 'coff', '-o', 'v.o'], cwd=d, check=True)
            subprocess.run([f'{prefix}-as', 'e.s', '-o', 'e.o'], cwd=d, check=True)
            subprocess.run([f'{prefix}-ld', '-m', emul, '--entry=start', '-s', '--file-alignment=512',
                            '--section-alignment=4096', 'e.o', 'v.o', '-o', 'p.exe'], cwd=d, check=True)
            put('pe_version', f'pe{bits}-version', open(os.path.join(d, 'p.exe'), 'rb').read())
    put('pe_version', 'not-pe', b'MZ' + b'\0' * 58 + struct.pack('<I', 64) + b'NE\0\0')


# --- pictures ---
def png(width, height, rows):
    def chunk(kind, data):
        return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data))
    ihdr = struct.pack('>IIBBBBB', width, height, 8, 2, 0, 0, 0)
    return b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', ihdr) + chunk(b'IDAT', zlib.compress(rows, 9)) + chunk(b'IEND', b'')


def gif(width, height):
    # Header, screen of the declared size without a colour table, one image
    # of that size with a 2-colour local table and one LZW code block.
    return (b'GIF89a' + struct.pack('<HHBBB', width, height, 0, 0, 0)
            + b'\x2c' + struct.pack('<HHHHB', 0, 0, width, height, 0x80)
            + b'\0\0\0\xff\xff\xff' + b'\x02\x02\x44\x01\x00' + b'\x3b')


def bmp_rle8(width, height):
    palette = b'\0\0\0\0' + b'\xff\xff\xff\0'
    pixels = b'\xff\x01' + b'\x00\x01'  # a run of 255 pixels, end of the picture
    offset = 14 + 40 + len(palette)
    info = struct.pack('<IiiHHIIiiII', 40, width, height, 1, 8, 1, len(pixels), 2835, 2835, 2, 0)
    data = info + palette + pixels
    head = b'BM' + struct.pack('<IHHI', 14 + len(data), 0, 0, offset)
    return head + data


def bmp_head(header, bits, colours):
    # A 4 x 4 BMP whose info header and colour count are the given ones.
    pixels = bytes(16)
    info = struct.pack('<IiiHHIIiiII', header, 4, 4, 1, bits, 0, len(pixels), 2835, 2835, colours, 0)
    palette = b'\0\0\0\0' + b'\xff\xff\xff\0'
    data = info + palette + pixels
    return b'BM' + struct.pack('<IHHI', 14 + len(data), 0, 0, 14 + 40 + len(palette)) + data


def ico_bitmap(colours):
    # An icon of one 4 x 4 bitmap image (picture and mask) with the given
    # colour count.
    dib = bytearray(bmp_head(40, 8, colours)[14:])
    struct.pack_into('<i', dib, 8, 8)
    dib += bytes(16)
    entry = struct.pack('<BBBBHHII', 4, 4, 2, 0, 1, 8, len(dib), 6 + 16)
    return struct.pack('<HHH', 0, 1, 1) + entry + bytes(dib)


def jpeg(progressive, size=None):
    with tempfile.TemporaryDirectory() as d:
        out = os.path.join(d, 'p.jpg')
        args = ['convert', '-size', '8x8', 'xc:#3366cc', '-strip', '-quality', '50']
        if progressive:
            args += ['-interlace', 'JPEG']
        subprocess.run(args + [out], check=True)
        data = bytearray(open(out, 'rb').read())
    if size:
        marker = b'\xff\xc2' if progressive else b'\xff\xc0'
        at = data.index(marker)
        struct.pack_into('>HH', data, at + 5, size, size)
    return bytes(data)


def repeated_scan_jpeg(side, scans, components=1):
    # A progressive JPEG whose every scan is the first scan of all AC
    # coefficients of one component (the components in turn), each block
    # empty, in end-of-band runs (4-bit codes for the runs 2^0..2^14; as
    # testing/gtest/jpeg_fixture.h makes it).
    out = bytearray(b'\xff\xd8\xff\xdb\x00\x43\x00' + bytes([1]) * 64)
    out += b'\xff\xc2' + struct.pack('>HBHHB', 8 + 3 * components, 8, side, side, components)
    out += b''.join(bytes([c, 0x11, 0]) for c in range(1, components + 1))
    out += b'\xff\xc4\x00\x22\x10' + bytes([0, 0, 0, 15] + [0] * 12) + bytes(r << 4 for r in range(15))
    blocks = (side // 8) ** 2
    for scan in range(scans):
        out += b'\xff\xda\x00\x08\x01' + bytes([scan % components + 1]) + b'\x00\x01\x3f\x00'
        bits = ''
        left = blocks
        while left:
            run = min(left, 32767)
            r = run.bit_length() - 1
            bits += format(r, '04b') + (format(run - (1 << r), '0%db' % r) if r else '')
            left -= run
        bits += '1' * (-len(bits) % 8)
        for i in range(0, len(bits), 8):
            byte = int(bits[i:i + 8], 2)
            out.append(byte)
            if byte == 0xff:
                out.append(0)
    return bytes(out + b'\xff\xd9')


def pictures():
    rows = b''.join(b'\0' + bytes([x * 40 % 256, 0, 255 - x * 40 % 256]) * 4 for x in range(4))
    put('picture', 'small.png', png(4, 4, rows))
    put('picture', 'small.gif', gif(2, 2))
    put('picture', 'small-rle.bmp', bmp_rle8(4, 4))
    put('picture', 'small.jpg', jpeg(False))
    put('picture', 'small-progressive.jpg', jpeg(True))
    # Declared 20000 x 20000: each must be refused before its pixels are
    # allocated.
    big = 20000
    put('picture', 'huge-20000.gif', gif(big, big))
    put('picture', 'huge-20000-rle.bmp', bmp_rle8(big, big))
    put('picture', 'huge-20000.png', png(big, big, b'\0' * 16))
    put('picture', 'huge-20000.jpg', jpeg(False, big))
    put('picture', 'huge-20000-progressive.jpg', jpeg(True, big))
    # Heads that declare more than the file: the BMP and icon loaders
    # reserve the declared info header and colour table first (4 bytes an
    # entry, modulo 2^32; a count above 2^31 passes the BMP loader's check).
    put('picture', 'small.ico', ico_bitmap(2))
    put('picture', 'head-4gib.bmp', bmp_head(0xfffffff0, 8, 2))
    put('picture', 'head-colours-3gib.bmp', bmp_head(40, 8, 0xf0000000))
    put('picture', 'head-colours-1gib.ico', ico_bitmap(1 << 28))
    # Arithmetic-coded, its scan data ending at once: gdk-pixbuf's JPEG
    # loader never returns from it (the QR picture reads Huffman-coded
    # JPEGs only).
    arith = bytearray(jpeg(False))
    arith[arith.index(b'\xff\xc0') + 1] = 0xc9
    scan = arith.index(b'\xff\xda')
    put('picture', 'arith-no-scan-data.jpg', bytes(arith[:scan + 2 + struct.unpack_from('>H', arith, scan + 2)[0]]))
    # A frame larger than its screen (1 x 1 screen, 20000 x 20000 frame):
    # the GIF loader checks the screen's size and allocates the frame's.
    frame = bytearray(gif(1, 1))
    struct.pack_into('<HH', frame, 19 + 5 - 6, big, big)
    put('picture', 'frame-20000-screen-1.gif', bytes(frame))
    # 26 bytes whose pixel data lies 1.6 GB on: the BMP loader reserves the
    # bytes up to it.
    put('picture', 'offset-1600mb.bmp', b'BM' + struct.pack('<IHHI', 26, 0, 0, 1600000000)
        + struct.pack('<IHHHH', 12, 1, 1, 1, 24))
    # Progressive, one scan repeated 100 times: the QR picture's reader
    # refuses more scans than a real picture needs.
    put('picture', 'scans-100.jpg', repeated_scan_jpeg(64, 100))
    # 32 scans over four components of 4096 x 4096 pixels: within the scan
    # bound, but the QR picture's reader refuses what costs more to draw
    # than one pass over four components of the largest picture.
    put('picture', 'scans-32-four-components-4096.jpg', repeated_scan_jpeg(4096, 32, 4))


# --- the sign-on service's answers ---
def sso_answers():
    # The exchange, the options (bits 0-2 the status: 0 for 200, 4 for 401,
    # 5 for 403; 3-4 the method: 0 password, 1 session, 2 QR; 5-6 the
    # purpose of a session: 0 login, 1 ticket, 2 logout), the answer.
    def seed(name, exchange, body, status=0, method=0, purpose=0):
        put('sso_answers', name, bytes([exchange, status | method << 3 | purpose << 5]) + body.encode())
    h16, h32 = '0123456789abcdef' * 2, '0123456789abcdef' * 4
    start = '{"authId":"%s","serverNonce":"%s","salt":"%s","iterations":1000}' % (h16, h32, h16[:16])
    seed('start-password', 0, start)
    seed('start-session', 0, '{"authId":"%s","serverNonce":"%s"}' % (h16, h32), method=1)
    seed('start-refused', 0, '{"error":{"type":78,"message":"no such account","reason":""}}', status=5)
    seed('start-deep', 0, '[' * 5000)
    seed('wrong-type-start', 0, '{"authId":5,"serverNonce":["%s"],"salt":{},"iterations":"1000"}' % h32)
    account = '"account":{"uin":"5000000001","account":"alice","nickName":"\u7231\u4e3d\u4e1d","accountType":1}'
    session = '"session":{"sessionId":"%s","sessionKeyWrapped":"%s","expiresIn":2592000}' % (h16, h32)
    tickets = ('"tickets":{"serviceTicket":"%s","serviceTicketKeyWrapped":"%s","httpTicket":"%s",'
               '"allowWebLogin":true,"expiresIn":7200}' % (h32, h16, h32))
    seed('finish-password', 1, '{"serverSignature":"@SIG@",%s,%s,%s}' % (account, session, tickets))
    seed('finish-qr', 1, '{"serverSignature":"@SIG@",%s,%s}' % (account, tickets), method=2)
    seed('finish-session-ticket', 1, '{"serverSignature":"@SIG@",%s,%s}' % (account, tickets), method=1, purpose=1)
    seed('finish-session-logout', 1, '{"serverSignature":"@SIG@","account":{"uin":"5000000001"}}', method=1, purpose=2)
    seed('finish-forged', 1, '{"serverSignature":"%s",%s,%s}' % (h32, account, tickets))
    seed('finish-refused', 1, '{"error":{"type":6,"message":"verify","reason":"https://example.com/verify"}}',
         status=5)
    seed('wrong-type-finish-uin', 1, '{"serverSignature":"@SIG@","account":{"uin":5000000001},%s}' % tickets)
    seed('wrong-type-finish-optional', 1, '{"serverSignature":"@SIG@","account":{"uin":"5000000001",'
         '"account":[],"nickName":7,"accountType":"1"},"session":{"sessionId":"%s","sessionKeyWrapped":"%s",'
         '"expiresIn":"x"},"tickets":{"serviceTicket":"%s","serviceTicketKeyWrapped":"%s","httpTicket":5,'
         '"allowWebLogin":"yes","expiresIn":[]}}' % (h16, h32, h32, h16), method=1)
    seed('wrong-type-finish-parts', 1, '{"serverSignature":"@SIG@",%s,"session":{"sessionId":1,'
         '"sessionKeyWrapped":null},"tickets":[]}' % account, method=2)
    seed('wrong-type-error', 1, '{"error":{"type":"6","message":1,"reason":{}}}', status=4)
    seed('wrong-type-error-texts', 0, '{"error":{"type":3,"message":["wrong"],"reason":false}}', status=4)
    seed('create', 2, '{"qrId":"%s","picture":"89504e470d0a1a0a","pictureType":"png","timeoutSeconds":120}' % h16)
    seed('wrong-type-create', 2, '{"qrId":16,"picture":null,"timeoutSeconds":"120"}')
    seed('polls', 3, '\0'.join(['{"state":"waiting","version":1}', '{"state":"scanned","version":2}',
                                 '{"state":"scanned","version":2}', '{"state":"waiting","version":3}',
                                 '{"state":"confirmed","version":4,"account":"alice","uin":"5000000001"}']))
    seed('polls-refused', 3, '{"state":"scanned","version":1}\0{"state":"refused","version":2}')
    seed('polls-expired', 3, '{"state":"expired","version":1}')
    seed('polls-unknown-state', 3, '{"state":"used","version":1}')
    seed('wrong-type-polls-version', 3, '{"state":"waiting","version":"2"}')
    seed('wrong-type-polls-state', 3, '{"state":"waiting","version":1}\0{"state":["scanned"],"version":2}')
    seed('wrong-type-polls-account', 3, '{"state":"confirmed","version":1,"account":5}')
    seed('wrong-type-polls-answer', 3, '[]\0null')


# A QR task's create and first poll answers as the loopback sign-on service
# (testing/sso_service) gives them: the answers, and the QR code's picture.
SSO_CAPTURE = r'''
const http = require('node:http');
const path = require('node:path');
const { startService } = require(path.resolve(process.argv[1], 'testing/sso_service/client'));
function post(port, p, body) {
  return new Promise((resolve, reject) => {
    const data = JSON.stringify(body);
    const req = http.request({ host: '127.0.0.1', port, path: p, method: 'POST',
      headers: { 'Content-Type': 'application/json', 'Content-Length': Buffer.byteLength(data) } }, (res) => {
      const chunks = []; res.on('data', (c) => chunks.push(c)); res.on('end', () => resolve(Buffer.concat(chunks).toString()));
    });
    req.on('error', reject); req.end(data);
  });
}
(async () => {
  const svc = await startService();
  try {
    const create = await post(svc.port, '/sso/v1/qr/create', { appId: 1, appName: 'fuzz', clientVersion: 1,
      storedKey: '00'.repeat(32), serverKey: '11'.repeat(32) });
    const qrId = JSON.parse(create).qrId;
    const poll = await post(svc.port, '/sso/v1/qr/poll', { qrId, version: 0, waitMs: 10 });
    process.stdout.write(JSON.stringify({ create, poll }));
  } finally { await svc.stop(); }
})();
'''


def sso_service_answers():
    top = os.path.dirname(HERE)
    out = subprocess.run(['node', '-e', SSO_CAPTURE, top], check=True, capture_output=True, timeout=60).stdout
    answers = json.loads(out)
    put('sso_answers', 'create-from-service', bytes([2, 0]) + answers['create'].encode())
    put('sso_answers', 'polls-from-service', bytes([3, 0]) + answers['poll'].encode())
    put('picture', 'qr-code.png', bytes.fromhex(json.loads(answers['create'])['picture']))


def text_seeds():
    for i, url in enumerate(['https://www.example.com:8443/path?q=1#f', 'http://127.0.0.1:9/', 'http://[::1]/',
                             'https://user@host/', 'HTTPS://EXAMPLE.com', 'http://0x7f.1/', 'https://a..b/']):
        put('url_origin', f'url-{i}', url)
    put('registry_store', 'hive',
        'CIRROLA-REGISTRY 1\n[ 0]\n[Software 1]\n[Software\\Orvane 2]\n@\t1\t610062000000\n'
        'Count\t4\t07000000\nName%09x\t3\t00ff\n[Software\\Orvane\\Sub%5d 3]\nq\t11\t0100000000000000\n'
        '[broken\nv\t1\t00\n')
    put('registry_store', 'no-magic', '[Software 1]\nx\t4\t01000000\n')
    put('log_ini', 'log.ini', '[LogConfig]\r\nLogLevel=3\r\nLogFileSize = 1048576\r\nlogfilenum=-2x\r\n[Other]\r\nLogLevel=9\r\n')
    put('log_ini', 'odd.ini', ' [ logconfig ] \nLogLevel\n=5\nLogLevel=99999999999\n[LogConfig\nLogFileNum=+7\n')


def folder_walk():
    # One listing per folder asked for: folder count, two-byte keys, file count.
    def listing(keys, files):
        return bytes([len(keys)]) + b''.join(k.to_bytes(2, 'big') for k in keys) + bytes([files])
    put('folder_walk', 'tree', listing([1, 2], 3) + listing([3], 1) + listing([], 2) + listing([], 0))
    put('folder_walk', 'holds-itself', listing([1], 1) + listing([1], 1))
    put('folder_walk', 'holds-the-root', listing([1], 0) + listing([2], 0) + listing([0], 0))
    put('folder_walk', 'held-twice', listing([1, 2], 1) + listing([3], 1) + listing([3], 1) + listing([], 1))
    put('folder_walk', 'deep-1100', b''.join(listing([k + 1], 0) for k in range(1100)))
    # 2 and 3 hold each other; 3 is held by 1 and 2, and the walk meets it
    # first under whichever of them the root lists first.
    put('folder_walk', 'cycle-through-first-parent',
        listing([2, 1], 0) + listing([3], 0) + listing([3], 0) + listing([2], 0))
    put('folder_walk', 'cycle-through-second-parent',
        listing([1, 2], 0) + listing([3], 0) + listing([3], 0) + listing([2], 0))
    put('folder_walk', 'holds-a-parents-sibling', listing([1, 2], 1) + listing([], 1) + listing([3], 1) + listing([1], 1))


if __name__ == '__main__':
    relay()
    duct()
    pwdedit()
    offset_table()
    fetch_headers()
    data_codec()
    pe_version()
    pictures()
    sso_answers()
    sso_service_answers()
    text_seeds()
    folder_walk()
