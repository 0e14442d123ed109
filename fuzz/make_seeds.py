#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets (corpus/<target>/). Run it
from anywhere; it rewrites the files it makes and leaves others alone. The
pictures are made byte by byte, but the JPEGs, which start from a small
picture made by ImageMagick's convert and get their declared size changed.
"""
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


if __name__ == '__main__':
    relay()
    duct()
    pwdedit()
    offset_table()
    fetch_headers()
    data_codec()
    pe_version()
    pictures()
    text_seeds()
