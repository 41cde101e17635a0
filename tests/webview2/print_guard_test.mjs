// Runs the workspace view's print guard in a JavaScript context that plays a
// page (a print() that counts the dialogs it would open, and the engine's
// transient user activation), then plays a page that tries to print on its own
// or to undo the guard. Usage:
//   node print_guard_test.mjs PRINT_GUARD_SCRIPT
import { execFileSync } from "node:child_process";
import vm from "node:vm";
import assert from "node:assert/strict";

const script = execFileSync(process.argv[2], [], { encoding: "utf8" });

function makePage() {
  const page = { dialogs: 0, active: false };
  class UserActivation {
    get isActive() { return page.active; }
  }
  const sandbox = { navigator: { userActivation: new UserActivation() }, Reflect, Object };
  sandbox.window = sandbox;
  sandbox.print = function print() { page.dialogs += 1; };
  const context = vm.createContext(sandbox);
  vm.runInContext(script, context);
  page.run = (code) => vm.runInContext(code, context);
  page.UserActivation = UserActivation;
  return page;
}

let failed = 0;
function check(name, body) {
  try {
    body();
  } catch (error) {
    failed += 1;
    console.error(`FAIL ${name}\n${error.stack}`);
  }
}

check("print() opens the dialog only right after a click or key press", () => {
  const page = makePage();
  page.run("window.print()");
  assert.equal(page.dialogs, 0);
  page.active = true;
  page.run("print()");
  assert.equal(page.dialogs, 1);
  page.active = false;
  page.run("window.print()");
  assert.equal(page.dialogs, 1);
});

check("a page cannot undo the guard", () => {
  const page = makePage();
  for (const attempt of [
    "window.print = () => 0",
    "try { Object.defineProperty(window, 'print', { value: () => 0 }); } catch (e) {}",
    "try { delete window.print; } catch (e) {}",
    // Claiming an activation, or swapping what the guard calls, changes nothing.
    "Object.defineProperty(Object.getPrototypeOf(navigator.userActivation), 'isActive', { get: () => true })",
    "Reflect.apply = (f, t, a) => f.apply(t, a)",
  ]) {
    page.run(attempt);
  }
  page.run("window.print()");
  assert.equal(page.dialogs, 0);
  page.active = true;
  page.run("window.print()");
  assert.equal(page.dialogs, 1);
});

console.log(failed === 0 ? "print guard: passed" : `print guard: ${failed} failed`);
process.exit(failed === 0 ? 0 : 1);
