// Validates a glTF binary file with the Khronos glTF validator and prints its report's
// issue counts as JSON: {"errors": n, "warnings": n, "messages": [...]}.
// Usage: node validate_gltf.js MODULE_DIR FILE
const path = require('path');
const fs = require('fs');
const validator = require(path.join(process.argv[2], 'node_modules', 'gltf-validator'));
const data = new Uint8Array(fs.readFileSync(process.argv[3]));
validator.validateBytes(data, {maxIssues: 100}).then((report) => {
  const issues = report.issues;
  console.log(JSON.stringify({errors: issues.numErrors, warnings: issues.numWarnings,
                              messages: issues.messages.map((m) => `${m.code}: ${m.message} ${m.pointer || ''}`)}));
}).catch((e) => { console.log(JSON.stringify({errors: -1, warnings: 0, messages: [String(e)]})); });
