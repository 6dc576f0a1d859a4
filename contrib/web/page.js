// The page's terminal and its WebSocket; no script stands in the page itself, so that its
// policy can forbid inline scripts.
"use strict";
(async () => {
  // The VGA colours the program means, in the terminal's own order (red before blue).
  const theme = {
    background: "#000000", foreground: "#AAAAAA", cursor: "#AAAAAA", cursorAccent: "#000000",
    black: "#000000", red: "#AA0000", green: "#00AA00", yellow: "#AA5500",
    blue: "#0000AA", magenta: "#AA00AA", cyan: "#00AAAA", white: "#AAAAAA",
    brightBlack: "#555555", brightRed: "#FF5555", brightGreen: "#55FF55", brightYellow: "#FFFF55",
    brightBlue: "#5555FF", brightMagenta: "#FF55FF", brightCyan: "#55FFFF", brightWhite: "#FFFFFF",
  };
  const font = '"DejaVu Sans Mono"';
  // The canvas renderer measures the cell once, when it opens: the font must be there first.
  try { await document.fonts.load("16px " + font); } catch (e) { /* a fallback font will do */ }

  const term = new Terminal({
    cols: 80, rows: 25, scrollback: 0,
    fontFamily: font + ", monospace", fontSize: 16,
    theme, drawBoldTextInBrightColors: false, fontWeightBold: "normal",
    customGlyphs: true, allowProposedApi: false,
  });
  term.loadAddon(new CanvasAddon.CanvasAddon());
  term.open(document.getElementById("terminal"));
  term.focus();
  window.zoqTerminal = term;

  const status = document.getElementById("status");
  // The WebSocket has a path of its own, which the web server in front passes to the program.
  const url = new URL("ws", location.href);
  url.protocol = location.protocol === "https:" ? "wss:" : "ws:";
  const socket = new WebSocket(url.href);
  socket.binaryType = "arraybuffer";
  socket.onmessage = (event) => term.write(new Uint8Array(event.data));
  socket.onclose = () => { status.textContent = "connection closed"; };
  // Leaving the page hangs up, also when the browser would keep the page for its Back button.
  window.addEventListener("pagehide", () => socket.close());

  // Keys go out as a terminal sends them: text as UTF-8, onBinary's bytes as they are.
  const encoder = new TextEncoder();
  const send = (bytes) => { if (socket.readyState === WebSocket.OPEN) socket.send(bytes); };
  term.onData((data) => send(encoder.encode(data)));
  term.onBinary((data) => send(Uint8Array.from(data, (c) => c.charCodeAt(0) & 0xFF)));
})();
