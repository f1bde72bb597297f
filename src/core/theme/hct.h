#pragma once

#include <QHash>
#include <QRgb>

namespace quiverly
{

// Hue, chroma and tone: the colour space the Material 3 palettes are built in. Hue and chroma are
// those of the CAM16 colour appearance model (standard viewing conditions: D65 white, 11.72 cd/m²
// adapting luminance, a mid-grey L* 50 background, average surround); tone is CIE L*. Tone maps
// directly to contrast, so two tones 40 apart read well on each other whatever the hue.
struct Hct {
    double hue = 0; // degrees, [0, 360)
    double chroma = 0; // CAM16 chroma, 0 for greys
    double tone = 0; // L*, 0 (black) to 100 (white)

    static Hct fromArgb(QRgb argb);
    // The sRGB colour of the given hue and tone whose chroma is as close to `chroma` as the sRGB
    // gamut allows (it is lowered, never raised). Opaque.
    static QRgb toArgb(double hue, double chroma, double tone);
};

// CIE L* of a colour and the conversions between L* and relative luminance Y (0-100).
double lstarFromArgb(QRgb argb);
double yFromLstar(double lstar);
double lstarFromY(double y);

// All tones of one hue and chroma, computed on demand and kept.
class TonalPalette final
{
public:
    TonalPalette() = default;
    TonalPalette(double hue, double chroma);

    double hue() const { return m_hue; }
    double chroma() const { return m_chroma; }
    QRgb tone(int tone) const;

private:
    double m_hue = 0;
    double m_chroma = 0;
    mutable QHash<int, QRgb> m_cache;
};

} // namespace quiverly
