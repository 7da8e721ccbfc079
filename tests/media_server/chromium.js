'use strict';
// Headless Chromium as the server's publisher-side peer: libwebrtc, the reference receiver,
// decodes what the client sends. The page reads every decoded frame (MediaStreamTrackProcessor)
// and checks the test pattern: a 20-bit frame counter in white or black 32x32 blocks along the
// top, and four quadrants of known colours; decoded audio is measured per frequency band. It can
// also be the subscriber side's sender: a connection it offers carries a tone of its own.

const fs = require('fs');
const http = require('http');
const os = require('os');
const path = require('path');
const { spawn } = require('child_process');
const { WebSocketServer } = require('ws');

// The quadrants' Y, U, V (top left, top right, bottom left, bottom right): tests/pattern_window/pattern_window.h.
const QUADRANTS = [[81, 90, 240], [145, 54, 34], [41, 240, 110], [210, 16, 146]];
// The frequencies whose decoded levels the stats give, in this order (stats.bandHz says it too).
const BAND_HZ = [200, 1000, 5000, 440];

const page = `<!doctype html><script>
const Q = ${JSON.stringify(QUADRANTS)};
const ws = new WebSocket('ws://' + location.host + '/bridge');
const send = (m) => ws.send(JSON.stringify(m));
const BAND_HZ = ${JSON.stringify(BAND_HZ)};
const stats = { frames: 0, bad: 0, gaps: 0, skips: 0, black: 0, blackAfterPattern: 0, last: -1, counters: [], maxColourError: 0, width: 0, height: 0, format: '',
                audioFrames: 0, loudAudioFrames: 0, bands: [], bandHz: BAND_HZ, firstFrameWall: null, firstPatternWall: null };
// target 0: the client's publisher connection (answered here); 1: its subscriber connection (offered here).
const pcs = [new RTCPeerConnection(), null];
const pc = pcs[0];
function watch(target) {
  const c = pcs[target];
  c.onicecandidate = (e) => e.candidate && send({ type: 'candidate', target, init: e.candidate.toJSON() });
  c.onconnectionstatechange = () => send({ type: 'state', target, state: c.connectionState });
}
watch(0);

// The subscriber connection's offer: a 440 Hz tone (WebAudio) as an audio track, and the data
// channel a subscriber connection carries.
async function offerTone() {
  const c = pcs[1] = new RTCPeerConnection();
  watch(1);
  const context = new AudioContext({ sampleRate: 48000 });
  const tone = context.createOscillator();
  const gain = context.createGain();
  gain.gain.value = 0.25;
  const out = context.createMediaStreamDestination();
  tone.frequency.value = 440;
  tone.connect(gain).connect(out);
  tone.start();
  await context.resume();
  const track = out.stream.getAudioTracks()[0];
  c.addTransceiver(track, { direction: 'sendonly', streams: [out.stream] });
  c.createDataChannel('_reliable', { ordered: true });
  await c.setLocalDescription(await c.createOffer());
  return { sdp: c.localDescription.sdp, streamId: out.stream.id, trackId: track.id };
}

async function outboundAudio(c) {
  const out = {};
  if (c) (await c.getStats()).forEach((s) => { if (s.type === 'outbound-rtp' && s.kind === 'audio') Object.assign(out, s); });
  return { packetsSent: out.packetsSent || 0 };
}

async function readVideo(track) {
  const reader = new MediaStreamTrackProcessor({ track }).readable.getReader();
  for (;;) {
    const { value: f, done } = await reader.read();
    if (done) return;
    const w = f.displayWidth, h = f.displayHeight, format = f.format;
    stats.width = w; stats.height = h; stats.format = format;
    const buf = new Uint8Array(f.allocationSize());
    const layout = await f.copyTo(buf);
    f.close();
    stats.frames++;
    // Wall-clock times (this machine's clock, as the server's and the client's) for start-up timings.
    if (stats.firstFrameWall === null) stats.firstFrameWall = Date.now();
    if (format !== 'I420' || w < 640) continue;
    const [Yl, Ul, Vl] = layout;
    const Y = (x, y) => buf[Yl.offset + y * Yl.stride + x];
    // A sender's black placeholder (sent until its first real picture) carries no pattern.
    if ([0, 1, 2, 3].every((q) => Y(q & 1 ? 3 * w / 4 : w / 4, q & 2 ? 3 * h / 4 : h / 4) < 24)) {
      stats.black++;
      if (stats.last >= 0) stats.blackAfterPattern++;
      continue;
    }
    let counter = 0, ok = true;
    for (let b = 0; b < 20; b++) {
      let s = 0;
      for (let y = 12; y < 20; y++) for (let x = b * 32 + 12; x < b * 32 + 20; x++) s += Y(x, y);
      const m = s / 64;
      if (m > 60 && m < 190) ok = false;
      counter = counter * 2 + (m >= 190 ? 1 : 0);
    }
    for (let q = 0; q < 4; q++) {
      const cx = q & 1 ? 3 * w / 4 : w / 4, cy = q & 2 ? 3 * h / 4 : h / 4;
      let sy = 0, su = 0, sv = 0;
      for (let y = cy - 16; y < cy + 16; y++) for (let x = cx - 16; x < cx + 16; x++) sy += Y(x, y);
      for (let y = cy / 2 - 8; y < cy / 2 + 8; y++) for (let x = cx / 2 - 8; x < cx / 2 + 8; x++) {
        su += buf[Ul.offset + y * Ul.stride + x]; sv += buf[Vl.offset + y * Vl.stride + x];
      }
      stats.maxColourError = Math.max(stats.maxColourError, Math.abs(sy / 1024 - Q[q][0]),
        Math.abs(su / 256 - Q[q][1]), Math.abs(sv / 256 - Q[q][2]));
    }
    if (!ok) { stats.bad++; continue; }
    if (stats.last >= 0 && counter !== stats.last + 1) stats.gaps++;
    // A counter that jumps (a repeat is a picture sent again, not one lost).
    if (stats.last >= 0 && counter !== stats.last && counter !== stats.last + 1) stats.skips++;
    if (stats.last < 0) stats.firstPatternWall = Date.now();
    stats.last = counter;
    if (stats.counters.length < 1000) stats.counters.push(counter);
  }
}

// Decoded audio (AudioData from MediaStreamTrackProcessor): the level in dB at 200 Hz, 1 kHz,
// 5 kHz and 440 Hz, in that order in bands (Goertzel over each decoded frame, Hann-windowed, the
// newest 250 ms kept).
async function readAudio(track) {
  // Remote audio is decoded only while something plays it out.
  const element = new Audio();
  element.srcObject = new MediaStream([track]);
  element.play().catch((e) => send({ type: 'log', text: 'audio play ' + e }));
  const reader = new MediaStreamTrackProcessor({ track }).readable.getReader();
  const freqs = BAND_HZ;
  let window = [];
  for (;;) {
    const { value: a, done } = await reader.read();
    if (done) return;
    const n = a.numberOfFrames, rate = a.sampleRate, x = new Float32Array(n);
    a.copyTo(x, { planeIndex: 0, format: 'f32-planar' });
    a.close();
    // A Hann window: over a 10 ms frame the bands are 100 Hz apart, and without it a loud tone
    // would spill into bands several hundred Hz away at only some 25 dB below itself.
    let gain = 0;
    for (let i = 0; i < n; i++) {
      const w = 0.5 - 0.5 * Math.cos(2 * Math.PI * i / n);
      x[i] *= w;
      gain += w;
    }
    const powers = freqs.map((f) => {
      const k = 2 * Math.cos(2 * Math.PI * f / rate);
      let s1 = 0, s2 = 0;
      for (let i = 0; i < n; i++) { const s0 = x[i] + k * s1 - s2; s2 = s1; s1 = s0; }
      const p = s1 * s1 + s2 * s2 - k * s1 * s2;
      return p / (gain * gain / 4);  // a full-scale sine at f gives 1
    });
    // Decoded silence is (near) zero; a frame of sound above -50 dBFS RMS counts as loud.
    let energy = 0;
    for (let i = 0; i < n; i++) energy += x[i] * x[i];
    if (energy / gain > 1e-5) stats.loudAudioFrames++;
    window.push({ t: performance.now(), powers });
    window = window.filter((w) => performance.now() - w.t < 250);
    stats.bands = freqs.map((_, i) => {
      const mean = window.reduce((s, w) => s + w.powers[i], 0) / window.length;
      return Math.round(10 * Math.log10(mean + 1e-12));
    });
    stats.audioFrames++;
  }
}

pc.ontrack = (e) => (e.track.kind === 'video' ? readVideo(e.track) : readAudio(e.track));

ws.onmessage = async (msg) => {
  const m = JSON.parse(msg.data);
  if (m.type === 'offer') {
    await pc.setRemoteDescription({ type: 'offer', sdp: m.sdp });
    await pc.setLocalDescription(await pc.createAnswer());
    send({ type: 'answer', id: m.id, sdp: pc.localDescription.sdp });
  } else if (m.type === 'offer_tone') {
    send({ type: 'offer_tone', id: m.id, ...(await offerTone()) });
  } else if (m.type === 'answer') {
    await pcs[1].setRemoteDescription({ type: 'answer', sdp: m.sdp });
    send({ type: 'answered', id: m.id });
  } else if (m.type === 'candidate') {
    pcs[m.target || 0].addIceCandidate(m.init).catch((e) => send({ type: 'log', text: 'candidate ' + e }));
  } else if (m.type === 'stats') {
    const report = await pc.getStats();
    const video = {}, audio = {};
    report.forEach((s) => {
      if (s.type === 'inbound-rtp' && s.kind === 'video') Object.assign(video, s);
      if (s.type === 'inbound-rtp' && s.kind === 'audio') Object.assign(audio, s);
    });
    send({ type: 'stats', id: m.id, stats: { ...stats, counters: undefined, firstCounters: stats.counters.slice(0, 5),
      framesDecoded: video.framesDecoded || 0, keyFramesDecoded: video.keyFramesDecoded || 0,
      decoder: video.decoderImplementation, pliCount: video.pliCount || 0,
      audioLevel: audio.audioLevel || 0, audioPackets: audio.packetsReceived || 0,
      tone: await outboundAudio(pcs[1]) } });
  }
};
ws.onopen = () => send({ type: 'ready' });
</script>`;

class ChromiumPeer {
  // onCandidate(init, target) gets the page's ICE candidates; onLog(entry) its notes.
  static async start(onCandidate, onLog) {
    const peer = new ChromiumPeer();
    peer.pending = new Map();
    peer.nextId = 1;
    peer.http = http.createServer((req, res) => {
      res.setHeader('content-type', 'text/html');
      res.end(page);
    });
    const wss = new WebSocketServer({ server: peer.http, path: '/bridge' });
    const ready = new Promise((resolve) => wss.on('connection', (ws) => {
      peer.ws = ws;
      ws.on('message', (data) => {
        const m = JSON.parse(data);
        if (m.type === 'ready') resolve();
        else if (m.type === 'candidate') onCandidate(m.init, m.target);
        else if (m.type === 'state') onLog({ type: 'pc', target: m.target, state: m.state, peer: 'chromium' });
        else if (m.type === 'log') onLog({ type: 'chromium', text: m.text });
        else if (peer.pending.has(m.id)) {
          peer.pending.get(m.id)(m);
          peer.pending.delete(m.id);
        }
      });
    }));
    await new Promise((resolve) => peer.http.listen(0, '127.0.0.1', resolve));
    peer.profile = fs.mkdtempSync(path.join(os.tmpdir(), 'quorl-chromium-'));
    peer.child = spawn('chromium', ['--headless=new', '--no-sandbox', '--disable-gpu', '--no-first-run',
      '--autoplay-policy=no-user-gesture-required', '--disable-features=WebRtcHideLocalIpsWithMdns',
      `--user-data-dir=${peer.profile}`, `http://127.0.0.1:${peer.http.address().port}/`], { stdio: 'ignore' });
    await ready;
    return peer;
  }

  request(message) {
    const id = this.nextId++;
    return new Promise((resolve) => {
      this.pending.set(id, resolve);
      this.ws.send(JSON.stringify({ ...message, id }));
    });
  }

  async answer(sdp) {
    return (await this.request({ type: 'offer', sdp })).sdp;
  }

  // The subscriber connection's offer with its tone: { sdp, streamId, trackId }.
  async offerTone() {
    return this.request({ type: 'offer_tone' });
  }

  async acceptAnswer(sdp) {
    await this.request({ type: 'answer', sdp });
  }

  addCandidate(init, target = 0) {
    this.ws.send(JSON.stringify({ type: 'candidate', target, init }));
  }

  async stats() {
    return (await this.request({ type: 'stats' })).stats;
  }

  close() {
    const remove = () => {
      try {
        fs.rmSync(this.profile, { recursive: true, force: true });
      } catch {
        // a last file written while Chromium went down: the folder stays in the temporary folder
      }
    };
    if (this.child && this.child.exitCode === null) {
      this.child.once('exit', remove);
      this.child.kill();
      // The server may be exiting: the folder goes now if it can, else at the browser's exit.
      remove();
    } else {
      remove();
    }
    this.http.close();
  }
}

module.exports = { ChromiumPeer, QUADRANTS };
