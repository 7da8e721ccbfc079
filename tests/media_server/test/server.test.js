'use strict';
// The test server's own rules, checked with a werift client standing in for ours: what it
// answers, what it refuses, and what its log records. Runs inside scripts/with-netns.
const test = require('node:test');
const assert = require('node:assert');
const crypto = require('crypto');
const path = require('path');
const readline = require('readline');
const { spawn } = require('child_process');
const WebSocket = require('ws');
const lk = require('@livekit/protocol');
const { RTCPeerConnection, RTCRtpCodecParameters, MediaStreamTrack, MediaStream } = require('werift');

class Server {
  static async start() {
    const s = new Server();
    s.child = spawn(process.execPath, [path.join(__dirname, '..', 'server.js')], { stdio: ['pipe', 'pipe', 'inherit'] });
    s.replies = new Map();
    s.nextId = 1;
    const lines = readline.createInterface({ input: s.child.stdout });
    const first = await new Promise((resolve) => lines.once('line', resolve));
    Object.assign(s, JSON.parse(first));
    lines.on('line', (line) => {
      const r = JSON.parse(line);
      const done = s.replies.get(r.id);
      if (done) done(r);
    });
    return s;
  }
  call(cmd, args = {}) {
    const id = this.nextId++;
    return new Promise((resolve) => {
      this.replies.set(id, resolve);
      this.child.stdin.write(JSON.stringify({ id, cmd, ...args }) + '\n');
    });
  }
  async log() { return (await this.call('log')).log; }
  stop() { this.child.kill(); }
}

function connect(server, token = 'test-token') {
  const url = `wss://127.0.0.1:${server.port}/rtc?access_token=${token}&auto_subscribe=0&adaptive_stream=0&protocol=15&sdk=cpp&version=0.1`;
  const ws = new WebSocket(url, {
    rejectUnauthorized: false,
    checkServerIdentity: (host, cert) => {
      const pin = crypto.createHash('sha256').update(crypto.createPublicKey(cert.pubkey ? { key: cert.pubkey, format: 'der', type: 'spki' } : cert.raw).export({ type: 'spki', format: 'der' })).digest('base64');
      return pin === server.pin ? undefined : new Error('pin mismatch');
    },
  });
  const queue = [];
  const waiters = [];
  ws.on('message', (data) => {
    const msg = lk.SignalResponse.fromBinary(new Uint8Array(data)).message;
    const w = waiters.findIndex((x) => x.kind === msg.case);
    if (w >= 0) waiters.splice(w, 1)[0].resolve(msg.value);
    else queue.push(msg);
  });
  const next = (kind) => {
    const i = queue.findIndex((m) => m.case === kind);
    if (i >= 0) return Promise.resolve(queue.splice(i, 1)[0].value);
    return new Promise((resolve) => waiters.push({ kind, resolve }));
  };
  const send = (kind, value) => ws.send(new lk.SignalRequest({ message: { case: kind, value } }).toBinary());
  return { ws, next, send };
}

const codecs = {
  video: [new RTCRtpCodecParameters({ mimeType: 'video/H264', clockRate: 90000,
    parameters: 'profile-level-id=42e01f;packetization-mode=1;level-asymmetry-allowed=1' })],
  audio: [new RTCRtpCodecParameters({ mimeType: 'audio/opus', clockRate: 48000, channels: 2 })],
};

test('a token refused before the upgrade is a 401 with the text', async () => {
  const server = await Server.start();
  try {
    const c = connect(server, 'wrong');
    const status = await new Promise((resolve) => c.ws.on('unexpected-response', (req, res) => {
      let body = '';
      res.on('data', (d) => { body += d; });
      res.on('end', () => resolve({ code: res.statusCode, body }));
    }));
    assert.deepStrictEqual(status, { code: 401, body: 'invalid token: signature is invalid' });
  } finally {
    server.stop();
  }
});

test('join, subscriber connection, publication with cid = track id, pings, leave', async (t) => {
  const server = await Server.start();
  t.after(() => server.stop());
  await server.call('configure', { settings: { pingInterval: 1, pingTimeout: 3 } });
  const c = connect(server);
  const join = await c.next('join');
  assert.strictEqual(join.pingInterval, 1);
  assert.strictEqual(join.subscriberPrimary, true);

  // Subscriber: the server's offer with a data channel, answered.
  const sub = new RTCPeerConnection({ codecs });
  sub.onIceCandidate.subscribe((cand) => cand && c.send('trickle', new lk.TrickleRequest({
    candidateInit: JSON.stringify(cand.toJSON()), target: lk.SignalTarget.SUBSCRIBER })));
  const offer = await c.next('offer');
  await sub.setRemoteDescription({ type: 'offer', sdp: offer.sdp });
  await sub.setLocalDescription(await sub.createAnswer());
  c.send('answer', new lk.SessionDescription({ type: 'answer', sdp: sub.localDescription.sdp, id: offer.id }));

  // Publisher: AddTrackRequest with the offer's track id as cid, then the offer.
  const pub = new RTCPeerConnection({ codecs });
  const track = new MediaStreamTrack({ kind: 'video' });
  pub.addTrack(track, new MediaStream([track]));
  pub.onIceCandidate.subscribe((cand) => cand && c.send('trickle', new lk.TrickleRequest({
    candidateInit: JSON.stringify(cand.toJSON()), target: lk.SignalTarget.PUBLISHER })));
  await pub.setLocalDescription(await pub.createOffer());
  const sdp = pub.localDescription.sdp;
  const trackId = (/a=msid:\S+ (\S+)/.exec(sdp) || [])[1];
  assert.ok(trackId);
  c.send('addTrack', new lk.AddTrackRequest({ cid: trackId, name: 'screen', type: lk.TrackType.VIDEO,
    source: lk.TrackSource.SCREEN_SHARE, width: 1280, height: 720 }));
  const published = await c.next('trackPublished');
  assert.strictEqual(published.cid, trackId);
  c.send('offer', new lk.SessionDescription({ type: 'offer', sdp, id: 7 }));
  const answer = await c.next('answer');
  assert.strictEqual(answer.id, 7);
  await pub.setRemoteDescription({ type: 'answer', sdp: answer.sdp });

  c.send('pingReq', new lk.Ping({ timestamp: 1234n }));
  const pong = await c.next('pongResp');
  assert.strictEqual(pong.lastPingTimestamp, 1234n);

  await new Promise((resolve) => {
    const check = () => (pub.connectionState === 'connected' && sub.connectionState === 'connected' ? resolve() : setTimeout(check, 50));
    check();
  });
  c.send('leave', new lk.LeaveRequest({ canReconnect: false, reason: lk.DisconnectReason.CLIENT_INITIATED }));
  await new Promise((resolve) => c.ws.on('close', resolve));
  // The server writes down the close after the socket has gone; wait for it (at most 5 s).
  let log = await server.log();
  for (let i = 0; i < 50 && !log.some((e) => e.type === 'closed'); ++i) {
    await new Promise((resolve) => setTimeout(resolve, 100));
    log = await server.log();
  }
  assert.deepStrictEqual(log.filter((e) => e.type === 'violation'), []);
  const connectEntry = log.find((e) => e.type === 'connect');
  assert.strictEqual(connectEntry.query.auto_subscribe, '0');
  assert.ok(log.some((e) => e.type === 'data_channel' && e.state === 'open'));
  assert.ok(log.some((e) => e.type === 'closed' && e.left));
  await pub.close();
  await sub.close();
});

test('an offer whose track id matches no AddTrackRequest is refused', async () => {
  const server = await Server.start();
  await server.call('configure', { settings: { subscriberPrimary: false } });
  const c = connect(server);
  await c.next('join');
  const pub = new RTCPeerConnection({ codecs });
  const track = new MediaStreamTrack({ kind: 'video' });
  pub.addTrack(track, new MediaStream([track]));
  await pub.setLocalDescription(await pub.createOffer());
  c.send('addTrack', new lk.AddTrackRequest({ cid: 'another-id', name: 'screen', type: lk.TrackType.VIDEO }));
  await c.next('trackPublished');
  c.send('offer', new lk.SessionDescription({ type: 'offer', sdp: pub.localDescription.sdp, id: 1 }));
  const leave = await c.next('leave');
  assert.strictEqual(leave.canReconnect, false);
  const log = await server.log();
  assert.match(log.find((e) => e.type === 'violation').text, /no AddTrackRequest with cid/);
  await pub.close();
  server.stop();
});

test('a trickle candidate that is not JSON is refused', async () => {
  const server = await Server.start();
  const c = connect(server);
  await c.next('join');
  c.send('trickle', new lk.TrickleRequest({ candidateInit: 'candidate:1 1 udp 1 10.213.0.1 9 typ host', target: 0 }));
  await c.next('leave');
  const log = await server.log();
  assert.match(log.find((e) => e.type === 'violation').text, /not JSON/);
  server.stop();
});
