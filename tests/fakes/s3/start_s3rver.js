// Starts the S3-compatible test store (the s3rver package) on loopback, with
// the buckets named by --bucket, storing into --directory, and prints
// "vemo-fake-s3 listening on 127.0.0.1:PORT" once it serves. --port 0 (the
// default) picks a free port. It runs until it is ended by a signal.
const S3rver = require('s3rver');

const options = {port: 0, directory: '', buckets: []};
const args = process.argv.slice(2);
for (let i = 0; i + 1 < args.length; i += 2) {
  if (args[i] === '--port') options.port = Number(args[i + 1]);
  else if (args[i] === '--directory') options.directory = args[i + 1];
  else if (args[i] === '--bucket') options.buckets.push({name: args[i + 1]});
}

const server = new S3rver({
  address: '127.0.0.1',
  port: options.port,
  silent: true,
  directory: options.directory,
  configureBuckets: options.buckets,
});
server.run().then(({port}) => {
  process.stdout.write(`vemo-fake-s3 listening on 127.0.0.1:${port}\n`);
});
for (const signal of ['SIGTERM', 'SIGINT']) process.on(signal, () => server.close(() => process.exit(0)));
