// The product logo: two interlocking rounded rings, orange over violet, drawn as SVG and carried
// in the page script as image data, so it shows without any asset request.
import { mergeClassNames } from '../lib/mergeClassNames';

function roundedRect(x: number, y: number, width: number, height: number, radius: number): string {
  const right = x + width;
  const bottom = y + height;
  return [
    `M${x + radius} ${y}H${right - radius}A${radius} ${radius} 0 0 1 ${right} ${y + radius}`,
    `V${bottom - radius}A${radius} ${radius} 0 0 1 ${right - radius} ${bottom}`,
    `H${x + radius}A${radius} ${radius} 0 0 1 ${x} ${bottom - radius}`,
    `V${y + radius}A${radius} ${radius} 0 0 1 ${x + radius} ${y}Z`,
  ].join('');
}

/** A ring: the outer rounded rectangle with a smaller one cut out of it. */
function ring(x: number, y: number): string {
  return roundedRect(x, y, 280, 240, 80) + roundedRect(x + 60, y + 60, 160, 120, 40);
}

const UPPER = ring(50, 50);
const LOWER = ring(170, 210);
const STROKE = 'stroke-width="5" stroke-linejoin="round" stroke-linecap="round" fill-rule="evenodd"';

// The lower ring is drawn a second time inside the clip where it passes over the upper one, so
// the two rings interlock instead of simply overlapping.
const LOGO_SVG = `<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 500 500" width="500" height="500">
<defs>
<linearGradient id="o" x1="0" y1="0" x2="1" y2="1"><stop offset="0" stop-color="#c2410c"/><stop offset="1" stop-color="#fb923c"/></linearGradient>
<linearGradient id="v" x1="0" y1="0" x2="1" y2="1"><stop offset="0" stop-color="#5b21b6"/><stop offset="1" stop-color="#a78bfa"/></linearGradient>
<clipPath id="c"><rect x="160" y="225" width="80" height="75"/></clipPath>
</defs>
<path d="${LOWER}" fill="url(#v)" stroke="#ddd6fe" ${STROKE}/>
<path d="${UPPER}" fill="url(#o)" stroke="#fed7aa" ${STROKE}/>
<path d="${LOWER}" fill="url(#v)" stroke="#ddd6fe" ${STROKE} clip-path="url(#c)"/>
</svg>`;

export const APP_LOGO_SOURCE = `data:image/svg+xml,${encodeURIComponent(LOGO_SVG)}`;

export function AppLogo({ className }: { className?: string }) {
  return <img src={APP_LOGO_SOURCE} alt="Pelmoran Logo" draggable={false} className={mergeClassNames('h-16 w-16', className)} />;
}
