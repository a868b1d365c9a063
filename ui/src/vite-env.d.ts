// The page's own build settings (Vite environment variables), read through import.meta.env.
interface ImportMetaEnv {
  /** The remote-play coordinator, "wss://host[:port]". */
  readonly VITE_REMOTE_COORDINATOR_URL?: string;
  /** The web service the remote state is uploaded to, "https://host[:port]". */
  readonly VITE_REMOTE_WEB_SERVICE_URL?: string;
}
