// Entry of the desktop page: loads the theme and mounts `App` on the element "#app".
import { createApp } from "vue";
import App from "./App.vue";
import "./style.css";

createApp(App).mount("#app");
