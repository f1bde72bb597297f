// One named check of a contract: prints "ok - name" or "not ok - name: error" and, on failure,
// makes the run's exit code non-zero while the following checks still run.
export async function step(name, fn) {
  try {
    await fn();
    console.log(`ok - ${name}`);
  } catch (error) {
    console.error(`not ok - ${name}: ${error?.stack ?? error}`);
    process.exitCode = 1;
  }
}
