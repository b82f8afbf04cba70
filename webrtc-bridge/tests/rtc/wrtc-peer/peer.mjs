// A second libwebrtc peer for the bridge tests, driven by JSON lines on stdin/stdout.
// Requests: {"op":"answer","sdp":...} -> {"sdp":...}; {"op":"offer"} -> {"sdp":...};
// {"op":"remote","type":"answer","sdp":...} -> {"ok":true} or {"error":...}.
// No ICE servers and relay-only: nothing is gathered, so no address is touched.
import { createInterface } from 'node:readline';
import wrtc from '@roamhq/wrtc';

const { RTCPeerConnection } = wrtc;
const pc = new RTCPeerConnection({ iceServers: [], iceTransportPolicy: 'relay' });
const reply = (value) => process.stdout.write(JSON.stringify(value) + '\n');

for await (const line of createInterface({ input: process.stdin })) {
  if (!line.trim()) continue;
  try {
    const req = JSON.parse(line);
    if (req.op === 'answer') {
      await pc.setRemoteDescription({ type: 'offer', sdp: req.sdp });
      const answer = await pc.createAnswer();
      await pc.setLocalDescription(answer);
      reply({ sdp: answer.sdp });
    } else if (req.op === 'offer') {
      pc.addTransceiver('audio');
      pc.addTransceiver('video');
      const offer = await pc.createOffer();
      await pc.setLocalDescription(offer);
      reply({ sdp: offer.sdp });
    } else if (req.op === 'remote') {
      await pc.setRemoteDescription({ type: req.type, sdp: req.sdp });
      reply({ ok: true, state: pc.signalingState });
    } else {
      reply({ error: 'unknown op' });
    }
  } catch (e) {
    reply({ error: String(e) });
  }
}
pc.close();
// The native module may crash while tearing down at exit.
process.exit(0);
