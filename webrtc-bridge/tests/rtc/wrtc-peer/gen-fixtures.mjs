// Writes offers and an answer made by a second libwebrtc peer, so that the bridge is
// tested on descriptions it did not write itself. Loopback only; no servers.
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import wrtc from '@roamhq/wrtc';

const { RTCPeerConnection } = wrtc;
const out = process.argv[2] ?? '.';

function build(kind) {
  const pc = new RTCPeerConnection({ iceServers: [] });
  if (kind === 'audio' || kind === 'all') pc.addTransceiver('audio');
  if (kind === 'video' || kind === 'all') pc.addTransceiver('video');
  if (kind === 'simulcast') {
    pc.addTransceiver('video', {
      direction: 'sendonly',
      sendEncodings: [{ rid: 'q' }, { rid: 'h' }, { rid: 'f' }],
    });
  }
  if (kind === 'data' || kind === 'all') pc.createDataChannel('chat');
  return pc;
}

for (const kind of ['audio', 'video', 'data', 'simulcast', 'all']) {
  const pc = build(kind);
  const offer = await pc.createOffer();
  writeFileSync(join(out, `wrtc-${kind}-offer.sdp`), offer.sdp);
  if (kind === 'all') {
    const remote = new RTCPeerConnection({ iceServers: [] });
    await remote.setRemoteDescription(offer);
    const answer = await remote.createAnswer();
    writeFileSync(join(out, 'wrtc-all-answer.sdp'), answer.sdp);
    remote.close();
  }
  pc.close();
}
// The native module may crash while tearing down at exit; the files are written.
process.exit(0);
