// The measured work, the same in both programs: rounds of 200 calls sent at once, each round timed
// from the first call to the last answer. `call` sends one call and resolves with its answer.
// BENCH_CALLS and BENCH_CALL_ROUNDS, when the runner set them on window, change the sizes.
window.concurrentCallRounds = async (call) => {
  const calls = window.BENCH_CALLS || 200;
  const rounds = window.BENCH_CALL_ROUNDS || 30;
  const warmup = 5;
  const times = [];
  for (let round = 0; round < warmup + rounds; round++) {
    const started = performance.now();
    const answers = await Promise.all(Array.from({ length: calls }, () => call()));
    const spent = performance.now() - started;
    if (answers.length !== calls || answers.some((answer) => answer !== "0.1.1")) throw new Error("a wrong answer");
    if (round >= warmup) times.push(spent);
  }
  return times;
};
