// Placeholder for the vault page: lists the host commands and shell operations, calls one
// when its button is pressed and shows the reply or the error as plain text.
//
// The shell injects the call function into the top frame of every page. It takes a call
// name and a JSON arguments object and returns a promise of the reply.
const invoke = window.__DERVALON_INVOKE__;

const calls = [
  { name: "vault_list", args: {} },
  { name: "vault_import_file", args: { path: "", passphrase: "" } },
  { name: "vault_export_file", args: { id: "", passphrase: "", destinationDir: "" } },
  { name: "vault_delete", args: { id: "" } },
  { name: "local_ai_status", args: {} },
  { name: "open_vault_window", args: {} },
  { name: "open_workspace_window", args: {} },
  { name: "dialog.open", args: { directory: false } },
  { name: "dialog.open", args: { directory: true } },
  { name: "dialog.confirm", args: { message: "Devam edilsin mi?" } },
  { name: "window.hide", args: {} },
];

const list = document.getElementById("calls");
const output = document.getElementById("reply");

function show(name, outcome, value) {
  // Replies are shown as text only; they never become markup or script.
  output.textContent = `${name}: ${outcome}\n${JSON.stringify(value, null, 2)}`;
  output.dataset.outcome = outcome;
}

async function run(call) {
  if (typeof invoke !== "function") {
    show(call.name, "error", "no bridge in this page");
    return;
  }
  try {
    show(call.name, "ok", await invoke(call.name, call.args));
  } catch (error) {
    show(call.name, "error", error);
  }
}

for (const call of calls) {
  const item = document.createElement("li");
  const button = document.createElement("button");
  button.type = "button";
  button.textContent = `${call.name} ${JSON.stringify(call.args)}`;
  button.addEventListener("click", () => run(call));
  item.append(button);
  list.append(item);
}
document.getElementById("bridge").textContent =
  typeof invoke === "function" ? "köprü hazır" : "köprü yok";
