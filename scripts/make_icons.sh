#!/usr/bin/env bash
# Renders assets/icon.svg into the PNG sizes and the Windows icon. The results
# are committed; run this only after changing the drawing.
# Needs: librsvg2-bin (rsvg-convert) and python3-pil.
set -euo pipefail
cd "$(dirname "$0")/../assets"
for size in 16 32 48 64 128 256; do
  rsvg-convert -w "$size" -h "$size" icon.svg -o "icon-$size.png"
done
/usr/bin/python3 - <<'PY'
from PIL import Image
Image.open("icon-256.png").save("icon.ico", sizes=[(s, s) for s in (16, 24, 32, 48, 64, 128, 256)])
PY
