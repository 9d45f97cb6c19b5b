// Entry of the desktop page: installs the shell's transport, loads the theme and mounts `App` on
// the element "#app". The transport comes first, so every call the page makes at mount reaches the
// shell.
import { createApp } from "vue";
import App from "./App.vue";
import { createShellTransport, findShellBridge } from "./backend/shellTransport";
import { installTransport } from "./backend/transport";
import "./style.css";

const bridge = findShellBridge();
if (bridge !== null) installTransport(createShellTransport(bridge));

createApp(App).mount("#app");
