// The entry module's first import: it runs before React is evaluated.
import { startSessionCheck } from "./lib/bootSession";

startSessionCheck();
