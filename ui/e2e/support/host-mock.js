// Stands in for the shell's call function. Prepended by the test: window.__HOST_SCRIPT__,
// a table from call name to a queue of answers. Each answer is {value} or {error}; the
// last answer of a queue repeats. An answer with hold: true stays pending until the test
// releases it (with its answer, or with a value made in the page: settleHeld). Every
// call is recorded with a copy of its arguments.
// command.cancel is answered as the host does: it resolves with null, then every held
// import or export fails with the host's cancellation text. progress(detail) sends a
// progress event as the host does, the detail as JSON text; leftover(text) a leftover
// warning.
(() => {
  const script = window.__HOST_SCRIPT__;
  const calls = [];
  const held = [];
  const violations = [];
  const cancelled = "İşlem iptal edildi.";
  const cancellable = new Set(["vault_import_file", "vault_export_file"]);
  const cancel = () => {
    for (let index = held.length - 1; index >= 0; index--) {
      if (cancellable.has(held[index].name)) held.splice(index, 1)[0].fail(cancelled);
    }
  };
  const next = (name) => {
    const queue = script[name];
    if (!queue || queue.length === 0) return { error: `Command ${name} not found` };
    return queue.length > 1 ? queue.shift() : queue[0];
  };
  window.__DERVALON_INVOKE__ = (name, args) => {
    calls.push({ name, args: JSON.parse(JSON.stringify(args)) });
    if (name === "command.cancel") {
      setTimeout(cancel, 0);
      return Promise.resolve(null);
    }
    const answer = next(name);
    return new Promise((resolve, reject) => {
      const settle = () => ("error" in answer ? reject(answer.error) : resolve(answer.value));
      if (answer.hold) held.push({ name, settle, resolve, fail: reject });
      else queueMicrotask(settle);
    });
  };
  document.addEventListener("securitypolicyviolation", (event) => {
    violations.push(`${event.violatedDirective} ${event.blockedURI}`);
  });
  window.__hostMock = {
    calls,
    violations,
    answer(name, answers) {
      script[name] = answers;
    },
    held: () => held.map((entry) => entry.name),
    release(name) {
      const index = held.findIndex((entry) => entry.name === name);
      if (index < 0) throw new Error(`no held call ${name}`);
      held.splice(index, 1)[0].settle();
    },
    // Lets a held call finish with `value` instead of its answer: a large list made in
    // the page, which the test's script table need not carry.
    settleHeld(name, value) {
      const index = held.findIndex((entry) => entry.name === name);
      if (index < 0) throw new Error(`no held call ${name}`);
      held.splice(index, 1)[0].resolve(value);
    },
    progress(detail) {
      const text = typeof detail === "string" ? detail : JSON.stringify(detail);
      document.dispatchEvent(new CustomEvent("dervalon-progress", { detail: text }));
    },
    // Sends a leftover warning as the host does, the sentence as a JSON string.
    leftover(text) {
      document.dispatchEvent(new CustomEvent("dervalon-leftover", { detail: JSON.stringify(text) }));
    },
  };
})();
