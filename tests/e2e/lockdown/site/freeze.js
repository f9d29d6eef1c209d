// The integration kit's heartbeat as a site runs it: every stall and resume
// of the bridge is posted to the test server.
import { heartbeat } from '/sdk/kestrova.js';

const post = (path, data) => fetch(path, { method: 'POST', body: JSON.stringify(data), cache: 'no-store' });
let stalls = 0;
let resumes = 0;
heartbeat({
  every: 1000,
  timeout: 3000,
  onStall: (stall) => {
    stalls += 1;
    document.getElementById('beats').textContent = 'heartbeat: the application is not answering';
    post(`/report/heartbeat-stall-${stalls}`, stall);
  },
  onResume: (resume) => {
    resumes += 1;
    document.getElementById('beats').textContent = 'heartbeat: the application answers again';
    post(`/report/heartbeat-resume-${resumes}`, resume);
  },
});
