// Script start of the page: switches off the context menu and mounts the root component.
import { createRoot } from 'react-dom/client';
import { AppRoot } from './AppRoot';
import './fonts';
import './index.css';

// A right click must never show the webview's menu (reload, inspect...) during a show.
document.addEventListener('contextmenu', (event) => event.preventDefault());

const rootElement = document.getElementById('root');
if (!rootElement) throw new Error('The page document has no element "root"');

// No StrictMode: its doubled effects would repeat the start-up bridge calls (device scan, version
// check) in development builds, which the desktop tests run against as well.
createRoot(rootElement).render(<AppRoot />);
