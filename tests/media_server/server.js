'use strict';
// The tests' stand-in for the media server. It speaks the signalling protocol over a TLS
// WebSocket at /rtc with a fresh self-signed key, answers with a real WebRTC peer (werift), and
// decodes every request with the protocol's own published message classes, so what the tests
// read in its log is what a real server would have read. Its rules are few and strict; each says
// what the real server does.
//
// stdout: first line {"port":N,"pin":"..."} once listening; then one JSON line per control reply.
// stdin: the control channel, one JSON command per line: {"id":1,"cmd":"log"} (see `commands`).

const crypto = require('crypto');
const fs = require('fs');
const http = require('http');
const https = require('https');
const os = require('os');
const path = require('path');
const readline = require('readline');
const { execFileSync } = require('child_process');
const dgram = require('dgram');
const { WebSocketServer } = require('ws');
const { ChromiumPeer } = require('./chromium');
const lk = require('@livekit/protocol');
const { RTCPeerConnection, RTCRtpCodecParameters } = require('werift');

const started = Date.now();
const now = () => Date.now() - started;

// ---------------------------------------------------------------- settings (control: configure)
const settings = {
  token: 'test-token',
  pingInterval: 10,          // seconds, JoinResponse.ping_interval
  pingTimeout: 20,           // seconds, JoinResponse.ping_timeout
  subscriberPrimary: true,   // JoinResponse.subscriber_primary: the server offers a subscriber connection
  iceServers: [],            // [{urls:[...], username, credential}] given in JoinResponse
  forceRelay: false,         // client_configuration.force_relay
  refuse: null,              // {status, text}: every upgrade is answered with this status and text
  stallJoin: false,          // upgrade accepted, no JoinResponse ever sent
  lossPercent: 0,            // induced loss on the publisher's RTP, reported back in receiver reports
  ignoreSubscriberAnswer: false,  // the subscriber connection then never connects
  peer: 'werift',            // the publisher-side peer: 'werift' or 'chromium' (libwebrtc, decodes)
  subscriberTone: false,     // another participant in the room publishes a 440 Hz tone, which Chromium
                             // offers on the subscriber connection (as a client subscribed to it gets)
  resumeWindow: 10,          // seconds a participant whose signalling was lost waits for its resume
  dropResumed: false,        // a resumed signalling connection is dropped right after the ReconnectResponse
};

// ---------------------------------------------------------------- log
const entries = [];
function log(entry) {
  entries.push({ t: now(), ...entry });
}

// ---------------------------------------------------------------- TLS key and certificate
const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'quorl-media-server-'));
const keyFile = path.join(dir, 'key.pem');
const certFile = path.join(dir, 'cert.pem');
execFileSync('openssl', ['req', '-x509', '-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1', '-nodes',
  '-keyout', keyFile, '-out', certFile, '-days', '2', '-subj', '/CN=127.0.0.1',
  '-addext', 'subjectAltName=IP:127.0.0.1,DNS:localhost'], { stdio: 'ignore' });
const keyPem = fs.readFileSync(keyFile);
const certPem = fs.readFileSync(certFile);
fs.rmSync(dir, { recursive: true, force: true });
const spki = crypto.createPublicKey(keyPem).export({ type: 'spki', format: 'der' });
const pin = crypto.createHash('sha256').update(spki).digest('base64');

// ---------------------------------------------------------------- WebRTC peer (werift)
const codecs = {
  video: [new RTCRtpCodecParameters({
    mimeType: 'video/H264', clockRate: 90000,
    rtcpFeedback: [{ type: 'nack' }, { type: 'nack', parameter: 'pli' }, { type: 'ccm', parameter: 'fir' }, { type: 'transport-cc' }],
    parameters: 'profile-level-id=42e01f;packetization-mode=1;level-asymmetry-allowed=1',
  })],
  audio: [new RTCRtpCodecParameters({ mimeType: 'audio/opus', clockRate: 48000, channels: 2 })],
};

function newPeer(session, target) {
  const pc = new RTCPeerConnection({ codecs, iceUseIpv6: false });
  pc.onIceCandidate.subscribe((c) => {
    if (!c || !c.candidate) return;
    const init = { candidate: c.candidate, sdpMid: c.sdpMid, sdpMLineIndex: c.sdpMLineIndex, usernameFragment: c.usernameFragment };
    send(session, 'trickle', new lk.TrickleRequest({ candidateInit: JSON.stringify(init), target }));
  });
  pc.connectionStateChange.subscribe((state) => {
    log({ type: 'pc', target, state });
    if (target === 0 && state === 'connected') session.media.publisherConnectedAt = now();
  });
  return pc;
}

// werift puts its DTLS endpoint on a transport only once its own ICE checks have finished. A DTLS
// client that starts its handshake as soon as it sees the nomination (as the answerer of the
// subscriber connection does, taking the recommended active role) has its first flight dropped
// and waits out its retransmission timer, a second for OpenSSL. Datagrams that come before the
// endpoint are kept here and handed to it as soon as it exists.
function keepEarlyDtls(pc) {
  for (const transport of pc.dtlsTransports) {
    if (transport.earlyDtlsKept) continue;
    transport.earlyDtlsKept = true;
    const early = [];
    transport.iceTransport.connection.onData.subscribe((buf) => {
      // DTLS records begin with a content type of 20 to 63 (RFC 7983).
      if (!transport.dtls && buf.length > 0 && buf[0] >= 20 && buf[0] <= 63 && early.length < 16) early.push(buf);
    });
    transport.onStateChange.subscribe((state) => {
      if (state !== 'connecting') return;
      // The endpoint is made right after this state is set, in the same turn.
      queueMicrotask(() => {
        const socket = transport.dtls && transport.dtls.transport && transport.dtls.transport.socket;
        for (const buf of early.splice(0)) if (socket && socket.onData) socket.onData(buf);
      });
    });
  }
}

// The arrival of the first audio packet larger than this many bytes (Opus packets of sound are
// larger than those of silence) is noted in each session's loudAudioAt, in ms of the system's
// monotonic clock, which programs on this machine can compare with their own (control:
// watch_loud_audio).
let loudAudioBytes = null;
const monotonicMs = () => Number(process.hrtime.bigint()) / 1e6;

// What arrived from the publisher, per session.
function newMedia() {
  return {
    videoPackets: 0, audioPackets: 0, audioBytes: 0, frames: 0, keyFrames: 0, firstFrameKey: null,
    videoSsrc: null, audioSsrc: null, publisherConnectedAt: null, firstVideoAt: null,
    lastAudioSizes: [], dropped: 0, pliAtFrame: null, framesToKeyAfterPli: null,
    loudAudioAt: null,
  };
}

function receiveTracks(session) {
  const pc = session.pub;
  pc.onTrack.subscribe((track) => {
    log({ type: 'track', kind: track.kind, codec: track.codec && track.codec.mimeType });
    track.onReceiveRtp.subscribe((rtp) => {
      const m = session.media;
      if (track.kind === 'audio') {
        m.audioSsrc = rtp.header.ssrc;
        m.audioPackets++;
        m.audioBytes += rtp.payload.length;
        m.lastAudioSizes.push(rtp.payload.length);
        if (m.lastAudioSizes.length > 50) m.lastAudioSizes.shift();
        if (loudAudioBytes !== null && m.loudAudioAt === null && rtp.payload.length > loudAudioBytes) {
          m.loudAudioAt = monotonicMs();
        }
        return;
      }
      m.videoSsrc = rtp.header.ssrc;
      m.videoPackets++;
      if (m.firstVideoAt === null) m.firstVideoAt = now();
      if (nalTypes(rtp.payload).includes(5)) m.frameIsKey = true;
      if (rtp.header.marker) {
        m.frames++;
        if (m.frameIsKey) m.keyFrames++;
        if (m.frameIsKey && m.pliAtFrame !== null && m.framesToKeyAfterPli === null) m.framesToKeyAfterPli = m.frames - m.pliAtFrame;
        if (m.firstFrameKey === null) m.firstFrameKey = !!m.frameIsKey;
        m.frameIsKey = false;
      }
    });
  });
}

// The H.264 NAL unit types an RTP payload carries (single NAL, STAP-A, or the start of an FU-A).
function nalTypes(payload) {
  if (payload.length < 1) return [];
  const type = payload[0] & 0x1f;
  if (type === 24) {
    const types = [];
    for (let i = 1; i + 2 < payload.length;) {
      const size = payload.readUInt16BE(i);
      types.push(payload[i + 2] & 0x1f);
      i += 2 + size;
    }
    return types;
  }
  if (type === 28) return payload.length > 1 && (payload[1] & 0x80) ? [payload[1] & 0x1f] : [];
  return [type];
}

// Induced loss: a share of the publisher's video packets is dropped before the receiver sees
// them, so its own receiver reports and NACKs carry the loss, as on a lossy network.
function induceLoss(session) {
  const transceiver = session.pub.getTransceivers().find((t) => t.kind === 'video');
  if (!transceiver || transceiver.receiver.lossInduced) return;
  const receiver = transceiver.receiver;
  const deliver = receiver.handleRtpBySsrc;
  receiver.lossInduced = true;
  receiver.handleRtpBySsrc = (packet, extensions) => {
    if (settings.lossPercent > 0 && Math.random() * 100 < settings.lossPercent) {
      session.media.dropped++;
      return;
    }
    deliver(packet, extensions);
  };
}

// ---------------------------------------------------------------- signalling
const sessions = new Set();
let nextSid = 1;

function send(session, kind, value) {
  if (session.ws.readyState !== 1) return;
  session.ws.send(new lk.SignalResponse({ message: { case: kind, value } }).toBinary());
}

// The real server ends a participant that breaks the protocol; here the breach is also logged
// for the tests to see.
function violation(session, text) {
  log({ type: 'violation', text });
  send(session, 'leave', new lk.LeaveRequest({ canReconnect: false, reason: lk.DisconnectReason.STATE_MISMATCH }));
  session.ws.close();
}

// The m-sections of an SDP text: kind, port, direction, mid and the sender's track id.
function sections(sdp) {
  return sdp.split(/\r\n(?=m=)/).slice(1).map((text) => {
    const m = /^m=(\w+) (\d+) /.exec(text);
    const msid = /\r\na=msid:\S+ (\S+)/.exec(text) || /\r\na=ssrc:\d+ msid:\S+ (\S+)/.exec(text);
    const dir = /\r\na=(sendonly|recvonly|sendrecv|inactive)/.exec(text);
    const mid = /\r\na=mid:(\S+)/.exec(text);
    return { kind: m[1], port: Number(m[2]), direction: dir ? dir[1] : 'sendrecv', mid: mid && mid[1], trackId: msid && msid[1] };
  });
}

async function onPublisherOffer(session, sd) {
  log({ type: 'offer', id: sd.id, sdp: sd.sdp });
  for (const s of sections(sd.sdp)) {
    if (s.kind === 'application') continue;
    // Browsers write port 9 on bundled sections; port 0 reads as a rejected section.
    if (s.port === 0) return violation(session, `m=${s.kind} section with port 0`);
    if (s.direction !== 'sendonly' && s.direction !== 'sendrecv') continue;
    // The real server matches an incoming track to the AddTrackRequest whose cid is the track
    // id, and only then falls back to the first pending track of the same kind; the fallback is
    // not allowed here.
    const pending = session.pending.get(s.trackId);
    const published = session.published.get(s.trackId);
    const track = pending || published;
    const kind = s.kind === 'video' ? lk.TrackType.VIDEO : lk.TrackType.AUDIO;
    if (!track || track.type !== kind) return violation(session, `no AddTrackRequest with cid ${s.trackId} for the ${s.kind} section`);
    if (pending) {
      session.pending.delete(s.trackId);
      session.published.set(s.trackId, track);
    }
  }
  if (settings.peer === 'chromium') return answerWithChromium(session, sd);
  if (!session.pub) {
    session.pub = newPeer(session, lk.SignalTarget.PUBLISHER);
    receiveTracks(session);
  }
  await session.pub.setRemoteDescription({ type: 'offer', sdp: sd.sdp });
  induceLoss(session);
  flushCandidates(session, 0);
  const answer = await session.pub.createAnswer();
  await session.pub.setLocalDescription(answer);
  // The answer carries the offer's id, by which the client tells it from a stale one.
  send(session, 'answer', new lk.SessionDescription({ type: 'answer', sdp: session.pub.localDescription.sdp, id: sd.id }));
}

// The session's headless Chromium (libwebrtc), started once for both of its connections.
function chromium(session) {
  if (!session.chromeStarting) {
    session.chromeStarting = ChromiumPeer.start((init, target) => {
      send(session, 'trickle', new lk.TrickleRequest({ candidateInit: JSON.stringify(init), target }));
    }, (entry) => {
      log(entry);
      if (entry.type === 'pc' && entry.target === 0 && entry.state === 'connected') session.media.publisherConnectedAt = now();
    }).then((peer) => {
      session.chrome = peer;
      // A session that ended while the browser started takes it down with it.
      if (session.ended) peer.close();
      return peer;
    });
  }
  return session.chromeStarting;
}

// The publisher connection answered by headless Chromium.
async function answerWithChromium(session, sd) {
  await chromium(session);
  const answer = await session.chrome.answer(sd.sdp);
  session.chromeReady = true;
  for (const init of session.candidates[0].splice(0)) if (init.candidate) session.chrome.addCandidate(init);
  send(session, 'answer', new lk.SessionDescription({ type: 'answer', sdp: answer, id: sd.id }));
}

function onAddTrack(session, req) {
  log({ type: 'add_track', cid: req.cid });
  if (!req.cid) return violation(session, 'AddTrackRequest without cid');
  // A second request for a cid that is still pending is only queued by the real server.
  if (session.pending.has(req.cid)) {
    log({ type: 'add_track_queued', cid: req.cid });
    return;
  }
  const sid = `TR_${nextSid++}`;
  const track = { sid, type: req.type, name: req.name, source: req.source, muted: req.muted };
  session.pending.set(req.cid, track);
  session.tracks.set(sid, track);
  send(session, 'trackPublished', new lk.TrackPublishedResponse({
    cid: req.cid,
    track: new lk.TrackInfo({ sid, type: req.type, name: req.name, source: req.source, width: req.width, height: req.height,
      muted: req.muted, stereo: req.stereo, layers: req.layers,
      mimeType: req.type === lk.TrackType.VIDEO ? 'video/H264' : 'audio/opus' }),
  }));
}

// candidateInit is a JSON text of RTCIceCandidateInit; anything else is refused.
function onTrickle(session, req) {
  let init;
  try {
    init = JSON.parse(req.candidateInit);
  } catch {
    return violation(session, 'trickle candidateInit is not JSON');
  }
  if (typeof init.candidate !== 'string') return violation(session, 'trickle candidateInit without candidate');
  log({ type: 'trickle', target: req.target, init, final: req.final });
  session.candidates[req.target].push(init);
  flushCandidates(session, req.target);
}

function flushCandidates(session, target) {
  if (target === 0 && session.chromeReady) {
    for (const init of session.candidates[0].splice(0)) if (init.candidate) session.chrome.addCandidate(init);
    return;
  }
  if (target === 1 && session.toneSubscriber) {
    if (!session.toneAnswered) return;
    for (const init of session.candidates[1].splice(0)) if (init.candidate) session.chrome.addCandidate(init, 1);
    return;
  }
  const pc = target === 0 ? session.pub : session.sub;
  if (!pc || !pc.remoteDescription) return;
  for (const init of session.candidates[target].splice(0)) {
    if (init.candidate) pc.addIceCandidate(init).catch((e) => log({ type: 'candidate_error', target, text: String(e) }));
  }
}

// The participant that publishes the tone, as the joining client is told of it.
const TONE_PARTICIPANT = 'PA_tone';
const TONE_TRACK = 'TR_tone';
function toneParticipant() {
  return new lk.ParticipantInfo({
    sid: TONE_PARTICIPANT, identity: 'tone', name: 'tone', state: lk.ParticipantInfo_State.ACTIVE,
    joinedAt: BigInt(Math.floor(started / 1000)),
    tracks: [new lk.TrackInfo({ sid: TONE_TRACK, type: lk.TrackType.AUDIO, name: 'tone', source: lk.TrackSource.MICROPHONE,
      mimeType: 'audio/opus' })],
  });
}

// The subscriber connection offered by Chromium with the tone. Its stream and track carry the
// publishing participant's and the track's sids, as the real server's forwarded tracks do, so
// that the client can tell whose track arrived.
async function startToneSubscriber(session) {
  session.toneSubscriber = true;
  await chromium(session);
  const offer = await session.chrome.offerTone();
  const sdp = offer.sdp.split(offer.streamId).join(`${TONE_PARTICIPANT}|${TONE_TRACK}`).split(offer.trackId).join(TONE_TRACK);
  session.subOfferId = (session.subOfferId || 0) + 1;
  log({ type: 'subscriber_offer', id: session.subOfferId, sdp });
  send(session, 'offer', new lk.SessionDescription({ type: 'offer', sdp, id: session.subOfferId }));
}

async function startSubscriber(session) {
  if (settings.subscriberTone) return startToneSubscriber(session);
  const pc = newPeer(session, lk.SignalTarget.SUBSCRIBER);
  session.sub = pc;
  const dc = pc.createDataChannel('_reliable', { ordered: true });
  dc.stateChanged.subscribe((state) => log({ type: 'data_channel', state }));
  const offer = await pc.createOffer();
  await pc.setLocalDescription(offer);
  keepEarlyDtls(pc);
  session.subOfferId = (session.subOfferId || 0) + 1;
  send(session, 'offer', new lk.SessionDescription({ type: 'offer', sdp: pc.localDescription.sdp, id: session.subOfferId }));
}

async function handle(session, req) {
  const { case: kind, value } = req.message;
  const entry = { type: 'request', kind, message: req.toJson({ emitDefaultValues: true }) };
  log(entry);
  switch (kind) {
    case 'ping':
      send(session, 'pong', BigInt(Date.now()));
      break;
    case 'pingReq':
      session.lastPing = now();
      send(session, 'pongResp', new lk.Pong({ lastPingTimestamp: value.timestamp, timestamp: BigInt(Date.now()) }));
      break;
    case 'offer':
      await onPublisherOffer(session, value);
      break;
    case 'answer':
      log({ type: 'subscriber_answer', id: value.id });
      if (session.toneSubscriber && !settings.ignoreSubscriberAnswer) {
        await chromium(session);
        await session.chrome.acceptAnswer(value.sdp);
        session.toneAnswered = true;
        flushCandidates(session, 1);
      } else if (session.sub && !settings.ignoreSubscriberAnswer) {
        await session.sub.setRemoteDescription({ type: 'answer', sdp: value.sdp });
        flushCandidates(session, 1);
      }
      break;
    case 'trickle':
      onTrickle(session, value);
      break;
    case 'addTrack':
      onAddTrack(session, value);
      break;
    case 'mute': {
      const track = session.tracks.get(value.sid);
      if (!track) return violation(session, `mute of unknown track ${value.sid}`);
      track.muted = value.muted;
      break;
    }
    case 'leave':
      session.left = true;
      session.ws.close();
      break;
    default:
      break;
  }
}

// Binds a WebSocket to a session: requests in order, and the session's end with the socket. A
// socket lost without a leave keeps the participant (and its peer connections) for the resume
// window, as the real server does, so the client can resume with its sid.
function attach(session, ws) {
  session.ws = ws;
  let chain = Promise.resolve();
  ws.on('message', (data, isBinary) => {
    if (!isBinary) return violation(session, 'text frame');
    let req;
    try {
      req = lk.SignalRequest.fromBinary(new Uint8Array(data));
    } catch (e) {
      return violation(session, `undecodable request: ${e.message}`);
    }
    // One request at a time, in order, like the real server's request sink.
    chain = chain.then(() => handle(session, req)).catch((e) => log({ type: 'error', text: String(e && e.stack || e) }));
  });
  ws.on('close', () => {
    if (session.ws !== ws) return;  // an older socket of a resumed session
    log({ type: 'closed', left: session.left });
    clearInterval(session.pingWatch);
    const end = () => {
      if (session.pub) session.pub.close().catch(() => {});
      if (session.sub) session.sub.close().catch(() => {});
      session.ended = true;
      if (session.chrome) session.chrome.close();
    };
    if (session.left) end();
    else session.resumeTimer = setTimeout(end, settings.resumeWindow * 1000);
  });
  // The real server drops a participant whose pings stop for ping_timeout.
  session.lastPing = now();
  session.pingWatch = setInterval(() => {
    if (now() - session.lastPing > settings.pingTimeout * 1000) {
      log({ type: 'ping_timeout' });
      ws.terminate();
    }
  }, 250);
}

function onSession(ws, query) {
  // A resume: the participant's sid with reconnect=1 finds its session, which goes on.
  if (query.reconnect === '1') {
    const session = [...sessions].find((s) => s.sid === query.sid && !s.ended && !s.left);
    if (session) {
      clearTimeout(session.resumeTimer);
      clearInterval(session.pingWatch);
      attach(session, ws);
      send(session, 'reconnect', new lk.ReconnectResponse({
        iceServers: settings.iceServers.map((s) => new lk.ICEServer(s)),
        clientConfiguration: new lk.ClientConfiguration({}),
      }));
      log({ type: 'resumed', sid: session.sid });
      if (settings.dropResumed) ws.close();
      return;
    }
  }
  const session = {
    ws, query, pub: null, sub: null, pending: new Map(), published: new Map(), tracks: new Map(),
    candidates: { 0: [], 1: [] }, media: newMedia(), lastPing: now(), left: false, sid: `PA_${nextSid++}`,
  };
  sessions.add(session);
  if (settings.stallJoin) {
    session.ws = ws;
    log({ type: 'join_stalled' });
    return;
  }
  attach(session, ws);
  send(session, 'join', new lk.JoinResponse({
    room: new lk.Room({ sid: 'RM_test', name: 'test-room' }),
    // The token's grants, as the real server reports them: an SDK publishes only with canPublish.
    participant: new lk.ParticipantInfo({ sid: session.sid, identity: 'quorl-test', state: lk.ParticipantInfo_State.JOINED,
      permission: new lk.ParticipantPermission({ canSubscribe: true, canPublish: true, canPublishData: true }) }),
    otherParticipants: settings.subscriberTone ? [toneParticipant()] : [],
    serverVersion: '1.8.0',
    iceServers: settings.iceServers.map((s) => new lk.ICEServer(s)),
    subscriberPrimary: settings.subscriberPrimary,
    clientConfiguration: new lk.ClientConfiguration({
      forceRelay: settings.forceRelay ? lk.ClientConfigSetting.ENABLED : lk.ClientConfigSetting.UNSET,
    }),
    pingInterval: settings.pingInterval,
    pingTimeout: settings.pingTimeout,
  }));
  log({ type: 'join_sent', sid: session.sid });
  if (settings.subscriberPrimary) startSubscriber(session).catch((e) => log({ type: 'error', text: String(e) }));
}

// ---------------------------------------------------------------- HTTPS server and upgrade
function refuse(socket, status, text) {
  const body = Buffer.from(text);
  socket.end(`HTTP/1.1 ${status} ${status === 401 ? 'Unauthorized' : 'Refused'}\r\nContent-Type: text/plain; charset=utf-8\r\n` +
    `Content-Length: ${body.length}\r\nConnection: close\r\n\r\n${text}`);
}

const wss = new WebSocketServer({ noServer: true });
const server = https.createServer({ key: keyPem, cert: certPem }, (req, res) => {
  res.writeHead(404);
  res.end();
});
server.on('upgrade', (req, socket, head) => {
  const url = new URL(req.url, 'https://media.invalid');
  const query = Object.fromEntries(url.searchParams);
  log({ type: 'connect', path: url.pathname, query, host: req.headers.host });
  if (settings.refuse) return refuse(socket, settings.refuse.status, settings.refuse.text);
  if (url.pathname !== '/rtc') return refuse(socket, 404, 'not found');
  // The real server checks the token before the upgrade and answers a refusal as 401 with a text.
  if (!query.access_token) return refuse(socket, 401, 'no permissions to access the room');
  if (query.access_token !== settings.token) return refuse(socket, 401, 'invalid token: signature is invalid');
  wss.handleUpgrade(req, socket, head, (ws) => onSession(ws, query));
});

// ---------------------------------------------------------------- control channel
function stats() {
  return [...sessions].map((s) => {
    const { lastAudioSizes, frameIsKey, ...media } = s.media;
    return { ...media, audioPayloadMean: lastAudioSizes.length ? lastAudioSizes.reduce((a, b) => a + b, 0) / lastAudioSizes.length : 0,
      open: s.ws.readyState === 1, tracks: [...s.tracks.values()] };
  });
}

const commands = {
  configure: (c) => { Object.assign(settings, c.settings || {}); return {}; },
  log: () => ({ log: entries }),
  stats: async () => {
    const out = stats();
    const list = [...sessions];
    for (let i = 0; i < list.length; i++) {
      if ((list[i].chromeReady || list[i].toneAnswered) && list[i].ws.readyState === 1) out[i].chromium = await list[i].chrome.stats();
    }
    // `started` turns the sessions' times (milliseconds since the server started) into wall-clock times.
    return { sessions: out, started };
  },
  pli: () => {
    let sent = 0;
    for (const s of sessions) {
      const t = s.pub && s.pub.getTransceivers().find((x) => x.kind === 'video');
      if (t && s.media.videoSsrc !== null) {
        if (s.media.pliAtFrame === null) s.media.pliAtFrame = s.media.frames;
        t.receiver.sendRtcpPLI(s.media.videoSsrc);
        sent++;
      }
    }
    return { sent };
  },
  loss: (c) => { settings.lossPercent = c.percent || 0; return {}; },
  // Starts looking (again) for the first audio packet above c.bytes; answers the clock's reading now.
  watch_loud_audio: (c) => {
    loudAudioBytes = c.bytes;
    for (const s of sessions) s.media.loudAudioAt = null;
    return { now: monotonicMs() };
  },
  // A stand-in UPnP router: HTTP on c.address, SSDP joined on each of c.interfaces (addresses).
  upnp_router: (c) => startRouter(c.address, c.interfaces || [c.address]),
  // What a hostile server sends to every open session: c.answers answers to offers the client
  // never made (ids 1, 2, ...), c.candidates trickle candidates for target c.target (of which the
  // last c.large are 2 KiB long), and with c.oversized one message of that many bytes. Answers
  // the number of messages sent to each session.
  flood: (c) => {
    let sent = 0;
    for (const s of sessions) {
      if (s.ws.readyState !== 1) continue;
      sent = 0;
      for (let i = 1; i <= (c.answers || 0); i++, sent++) {
        send(s, 'answer', new lk.SessionDescription({ type: 'answer', sdp: `v=0\r\ns=unsolicited ${i}\r\n`, id: i }));
      }
      const candidates = c.candidates || 0;
      for (let i = 0; i < candidates; i++, sent++) {
        const pad = i >= candidates - (c.large || 0) ? ' x'.repeat(1000) : '';
        const init = { candidate: `candidate:${i} 1 udp 1 10.213.0.2 ${10000 + i} typ host${pad}`, sdpMid: '0',
          sdpMLineIndex: 0 };
        send(s, 'trickle', new lk.TrickleRequest({ candidateInit: JSON.stringify(init), target: c.target || 0 }));
      }
      if (c.oversized) {
        send(s, 'answer', new lk.SessionDescription({ type: 'answer', sdp: 'a'.repeat(c.oversized), id: 1000000 }));
        sent++;
      }
    }
    return { sent };
  },
  close_signal: () => { for (const s of sessions) s.ws.terminate(); return {}; },
  // A UDP port that logs what reaches it (STUN or TURN servers named to the client), on 127.0.0.1
  // or on an address of the test's own network namespace.
  udp_listen: async (c) => {
    const socket = dgram.createSocket('udp4');
    socket.on('message', (msg, from) => log({ type: 'udp', port: socket.address().port, bytes: msg.length, from: from.address }));
    await new Promise((resolve) => socket.bind(0, c.address || '127.0.0.1', resolve));
    return { port: socket.address().port };
  },
};

// ---------------------------------------------------------------- a stand-in home router
// What a UPnP Internet gateway offers on the test's network: SSDP discovery on the multicast
// group, a device description naming a WANIPConnection service, and its control URL. Every
// search and every HTTP request that reaches it is logged ('ssdp', 'upnp_http'), so a test sees
// whether the client asked the router to open ports.
const ssdpGroup = '239.255.255.250';

function routerDescription(base) {
  const service = (type, id) => `<service><serviceType>urn:schemas-upnp-org:service:${type}:1</serviceType>` +
    `<serviceId>urn:upnp-org:serviceId:${id}</serviceId><SCPDURL>/scpd.xml</SCPDURL>` +
    `<controlURL>/control</controlURL><eventSubURL>/events</eventSubURL></service>`;
  const device = (type, name, inner) => `<device><deviceType>urn:schemas-upnp-org:device:${type}:1</deviceType>` +
    `<friendlyName>${name}</friendlyName><manufacturer>test</manufacturer><modelName>test</modelName>` +
    `<UDN>uuid:${name}-0000-0000-0000-000000000001</UDN>${inner}</device>`;
  return `<?xml version="1.0"?><root xmlns="urn:schemas-upnp-org:device-1-0">` +
    `<specVersion><major>1</major><minor>0</minor></specVersion><URLBase>${base}</URLBase>` +
    device('InternetGatewayDevice', 'igd', `<deviceList>${device('WANDevice', 'wan',
      `<deviceList>${device('WANConnectionDevice', 'wanconn', `<serviceList>${service('WANIPConnection', 'WANIPConn1')}` +
        '</serviceList>')}</deviceList>`)}</deviceList>`) + '</root>';
}

const scpd = '<?xml version="1.0"?><scpd xmlns="urn:schemas-upnp-org:service-1-0"><specVersion><major>1</major>' +
  '<minor>0</minor></specVersion><actionList/><serviceStateTable/></scpd>';

function soapReply(action, address) {
  const body = action === 'GetExternalIPAddress' ? `<NewExternalIPAddress>${address}</NewExternalIPAddress>` : '';
  return '<?xml version="1.0"?><s:Envelope xmlns:s="http://schemas.xmlsoap.org/soap/envelope/" ' +
    's:encodingStyle="http://schemas.xmlsoap.org/soap/encoding/"><s:Body>' +
    `<u:${action}Response xmlns:u="urn:schemas-upnp-org:service:WANIPConnection:1">${body}</u:${action}Response>` +
    '</s:Body></s:Envelope>';
}

async function startRouter(address, interfaces) {
  const web = http.createServer((req, res) => {
    let body = '';
    req.on('data', (d) => { body += d; });
    req.on('end', () => {
      const soap = req.headers.soapaction || '';
      const action = (/#(\w+)"?$/.exec(soap) || [])[1] || null;
      log({ type: 'upnp_http', method: req.method, path: req.url, action, body: body.slice(0, 2000) });
      res.setHeader('Content-Type', 'text/xml; charset="utf-8"');
      if (req.method === 'GET' && req.url === '/desc.xml') return res.end(routerDescription(`http://${address}:${web.address().port}/`));
      if (req.method === 'GET' && req.url === '/scpd.xml') return res.end(scpd);
      if (req.method === 'POST' && req.url === '/control' && action) return res.end(soapReply(action, address));
      res.statusCode = 404;
      res.end();
    });
  });
  await new Promise((resolve) => web.listen(0, address, resolve));
  const location = `http://${address}:${web.address().port}/desc.xml`;
  const ssdp = dgram.createSocket({ type: 'udp4', reuseAddr: true });
  ssdp.on('message', (msg, from) => {
    const text = msg.toString();
    const first = text.split('\r\n')[0];
    const st = (/^ST:\s*(.*)$/im.exec(text) || [])[1];
    log({ type: 'ssdp', from: from.address, first, st: st || null });
    if (!first.startsWith('M-SEARCH') || !st) return;
    // The USN names the device that holds what was searched for: services are in the connection device.
    const udn = st.includes(':service:') ? 'uuid:wanconn-0000-0000-0000-000000000001' : 'uuid:igd-0000-0000-0000-000000000001';
    const reply = `HTTP/1.1 200 OK\r\nCACHE-CONTROL: max-age=1800\r\nEXT:\r\nLOCATION: ${location}\r\n` +
      `SERVER: Linux/6 UPnP/1.0 test/1\r\nST: ${st.trim()}\r\nUSN: ${udn}::${st.trim()}\r\n\r\n`;
    ssdp.send(reply, from.port, from.address);
  });
  await new Promise((resolve) => ssdp.bind(1900, '0.0.0.0', resolve));
  for (const i of interfaces) ssdp.addMembership(ssdpGroup, i);
  return { location };
}

readline.createInterface({ input: process.stdin }).on('line', (line) => {
  let c;
  try {
    c = JSON.parse(line);
  } catch {
    return;
  }
  const f = commands[c.cmd];
  Promise.resolve(f ? f(c) : { error: `unknown command ${c.cmd}` }).then((reply) => {
    process.stdout.write(JSON.stringify({ id: c.id, ...reply }, (k, v) => (typeof v === 'bigint' ? v.toString() : v)) + '\n');
  });
});
// Browsers are child processes that would outlive the server: they go with it.
function shutdown() {
  for (const s of sessions) if (s.chrome) s.chrome.close();
  process.exit(0);
}
process.stdin.on('end', shutdown);
process.on('SIGTERM', shutdown);
process.on('SIGINT', shutdown);

server.listen(0, '127.0.0.1', () => {
  process.stdout.write(JSON.stringify({ port: server.address().port, pin }) + '\n');
});
