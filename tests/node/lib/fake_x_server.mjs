// A fake X server on the Unix socket of display :N (/tmp/.X11-unix/XN; Node cannot bind the
// abstract name Xlib tries first, so Xlib falls back to the file), enough for
// Xlib to open a display: the connection set-up, QueryExtension (XTEST present, everything else
// absent), XTEST's GetVersion, GetProperty (always empty) and GetInputFocus. What it does then is
// its mode, read when a client connects (every other request is taken without a reply):
//   'hang' - never answers the connection set-up (an X server that stopped answering);
//   'die'  - drops the connection at the first InternAtom, the first request of a toolbar job
//            once the display is open (an X server that went away).
import { chmodSync, existsSync, mkdirSync, rmSync } from 'node:fs';
import net from 'node:net';

const SOCKET_DIR = '/tmp/.X11-unix';

const XTEST_OPCODE = 132;

function setupReply() {
  const vendor = Buffer.from('Fake');
  const body = Buffer.alloc(124);
  let o = 0;
  body.writeUInt32LE(1, o); o += 4;              // release number
  body.writeUInt32LE(0x00200000, o); o += 4;     // resource-id base
  body.writeUInt32LE(0x001fffff, o); o += 4;     // resource-id mask
  body.writeUInt32LE(256, o); o += 4;            // motion buffer size
  body.writeUInt16LE(vendor.length, o); o += 2;
  body.writeUInt16LE(65535, o); o += 2;          // maximum request length
  body.writeUInt8(1, o++);                       // screens
  body.writeUInt8(2, o++);                       // pixmap formats
  body.writeUInt8(0, o++);                       // image byte order: LSB first
  body.writeUInt8(0, o++);                       // bitmap bit order
  body.writeUInt8(32, o++);                      // scanline unit
  body.writeUInt8(32, o++);                      // scanline pad
  body.writeUInt8(8, o++);                       // min keycode
  body.writeUInt8(255, o++);                     // max keycode
  o += 4;
  vendor.copy(body, o); o += 4;
  for (const [depth, bpp] of [[1, 1], [24, 32]]) {
    body.writeUInt8(depth, o); body.writeUInt8(bpp, o + 1); body.writeUInt8(32, o + 2); o += 8;
  }
  body.writeUInt32LE(0x100, o); o += 4;          // root window
  body.writeUInt32LE(0x20, o); o += 4;           // default colormap
  body.writeUInt32LE(0xffffff, o); o += 4;       // white pixel
  body.writeUInt32LE(0, o); o += 4;              // black pixel
  body.writeUInt32LE(0, o); o += 4;              // current input masks
  body.writeUInt16LE(1024, o); o += 2;
  body.writeUInt16LE(768, o); o += 2;
  body.writeUInt16LE(270, o); o += 2;
  body.writeUInt16LE(203, o); o += 2;
  body.writeUInt16LE(1, o); o += 2;              // min installed maps
  body.writeUInt16LE(1, o); o += 2;              // max installed maps
  body.writeUInt32LE(0x21, o); o += 4;           // root visual
  body.writeUInt8(0, o++);                       // backing stores
  body.writeUInt8(0, o++);                       // save unders
  body.writeUInt8(24, o++);                      // root depth
  body.writeUInt8(1, o++);                       // allowed depths
  body.writeUInt8(24, o); body.writeUInt16LE(1, o + 2); o += 8;
  body.writeUInt32LE(0x21, o); body.writeUInt8(4, o + 4); body.writeUInt8(8, o + 5);
  body.writeUInt16LE(256, o + 6); body.writeUInt32LE(0xff0000, o + 8);
  body.writeUInt32LE(0xff00, o + 12); body.writeUInt32LE(0xff, o + 16); o += 24;
  if (o !== body.length) throw new Error(`setup body is ${o} bytes`);
  const head = Buffer.alloc(8);
  head.writeUInt8(1, 0);
  head.writeUInt16LE(11, 2);
  head.writeUInt16LE(0, 4);
  head.writeUInt16LE(body.length / 4, 6);
  return Buffer.concat([head, body]);
}

function reply(sequence, fill) {
  const out = Buffer.alloc(32);
  out.writeUInt8(1, 0);
  out.writeUInt16LE(sequence & 0xffff, 2);
  fill(out);
  return out;
}

export class FakeXServer {
  constructor(mode) {
    this.mode = mode;
    this.connections = 0;
    this.requests = [];  // opcodes received, in order, over all connections
    this.sockets = new Set();
    this.server = net.createServer((socket) => this.serve(socket));
  }

  // Listens as display :N for a free N; resolves N.
  async start() {
    if (!existsSync(SOCKET_DIR)) {
      mkdirSync(SOCKET_DIR, { recursive: true });
      chmodSync(SOCKET_DIR, 0o1777);  // as an X server leaves it
    }
    for (let attempt = 0; attempt < 20; ++attempt) {
      const display = 3000 + Math.floor(Math.random() * 50000);
      const path = `${SOCKET_DIR}/X${display}`;
      if (existsSync(path)) continue;
      const ok = await new Promise((resolve) => {
        this.server.once('error', () => resolve(false));
        this.server.listen(path, () => resolve(true));
      });
      if (ok) {
        this.display = display;
        this.path = path;
        return display;
      }
    }
    throw new Error('no free display number');
  }

  close() {
    for (const socket of this.sockets) socket.destroy();
    this.server.close();
    if (this.path) rmSync(this.path, { force: true });
  }

  serve(socket) {
    this.connections += 1;
    this.sockets.add(socket);
    socket.on('close', () => this.sockets.delete(socket));
    socket.on('error', () => {});
    const mode = this.mode;
    let pending = Buffer.alloc(0);
    let setUp = false;
    let sequence = 0;
    let atom = 300;
    socket.on('data', (chunk) => {
      pending = Buffer.concat([pending, chunk]);
      if (!setUp) {
        if (pending.length < 12) return;
        const nameLength = pending.readUInt16LE(6);
        const dataLength = pending.readUInt16LE(8);
        const size = 12 + Math.ceil(nameLength / 4) * 4 + Math.ceil(dataLength / 4) * 4;
        if (pending.length < size) return;
        pending = pending.subarray(size);
        setUp = true;
        if (mode === 'hang') return;
        socket.write(setupReply());
      }
      while (pending.length >= 4) {
        const size = pending.readUInt16LE(2) * 4;
        if (size === 0 || pending.length < size) return;
        const request = pending.subarray(0, size);
        pending = pending.subarray(size);
        sequence += 1;
        const opcode = request.readUInt8(0);
        this.requests.push(opcode);
        if (opcode === 98) {  // QueryExtension
          const name = request.subarray(8, 8 + request.readUInt16LE(4)).toString('latin1');
          socket.write(reply(sequence, (out) => {
            if (name === 'XTEST') { out.writeUInt8(1, 8); out.writeUInt8(XTEST_OPCODE, 9); }
          }));
        } else if (opcode === XTEST_OPCODE) {  // GetVersion
          socket.write(reply(sequence, (out) => { out.writeUInt8(2, 1); out.writeUInt16LE(2, 8); }));
        } else if (opcode === 20 || opcode === 43) {  // GetProperty, GetInputFocus: nothing there
          socket.write(reply(sequence, () => {}));
        } else if (opcode === 16) {  // InternAtom
          if (mode === 'die') {
            socket.destroy();
            return;
          }
          socket.write(reply(sequence, (out) => out.writeUInt32LE(atom++, 8)));
        }  // anything else has no reply (CreateGC, ...)
      }
    });
  }
}
