// Two reference peers in one process: create offer -> both Connected, over loopback only
// (run under webrtc_connect_bench's preload, which shows the library 127.0.0.1 alone).
// Prints {"ms":[...]} with one figure per run, or {"error":...}.
import wrtc from '@roamhq/wrtc';

const { RTCPeerConnection } = wrtc;
const runs = Number(process.argv[2] ?? 20);

function connected(pc) {
  return new Promise((resolve, reject) => {
    pc.onconnectionstatechange = () => {
      if (pc.connectionState === 'connected') resolve();
      else if (pc.connectionState === 'failed') reject(new Error('connection failed'));
    };
  });
}

const ms = [];
try {
  for (let run = 0; run < runs; run++) {
    const a = new RTCPeerConnection({ iceServers: [] });
    const b = new RTCPeerConnection({ iceServers: [] });
    // A candidate gathered after the run's close is refused; that is not a failure.
    const ignore = () => {};
    a.onicecandidate = (e) => e.candidate && b.addIceCandidate(e.candidate).catch(ignore);
    b.onicecandidate = (e) => e.candidate && a.addIceCandidate(e.candidate).catch(ignore);
    const both = Promise.all([connected(a), connected(b)]);
    a.addTransceiver('audio', { direction: 'sendrecv' });
    const start = process.hrtime.bigint();
    const offer = await a.createOffer();
    await a.setLocalDescription(offer);
    await b.setRemoteDescription(offer);
    const answer = await b.createAnswer();
    await b.setLocalDescription(answer);
    await a.setRemoteDescription(answer);
    let timer;
    const limit = new Promise((_, reject) => {
      timer = setTimeout(() => reject(new Error('not connected within 20 s')), 20000);
    });
    await Promise.race([both, limit]);
    clearTimeout(timer);
    ms.push(Number(process.hrtime.bigint() - start) / 1e6);
    a.close();
    b.close();
  }
  process.stdout.write(JSON.stringify({ ms }) + '\n');
} catch (e) {
  process.stdout.write(JSON.stringify({ error: String(e) }) + '\n');
}
// The native module may crash while tearing down at exit.
process.exit(0);
