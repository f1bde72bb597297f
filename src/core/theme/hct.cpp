/*
 * Converts colours between sRGB and HCT, which is CAM16 hue and chroma paired with CIE L* as tone.
 * The forward path linearises each channel, maps it to XYZ, then runs CAM16 under viewing
 * conditions that are computed once. The inverse has no closed form for a given tone. toArgb
 * therefore bisects CAM16 lightness J until the luminance matches the tone. If that colour falls
 * outside sRGB, it bisects chroma down to the largest value still inside the gamut. TonalPalette
 * keeps each tone it solves, keyed by whole-number tone.
 */
#include "theme/hct.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace quiverly
{

namespace
{

using Vec3 = std::array<double, 3>;
using Mat3 = std::array<Vec3, 3>;

constexpr double kPi = std::numbers::pi;
// Where L* switches from the cube root to a straight line near black: below epsilon, f(t) =
// (kappa·t + 16) / 116.
constexpr double kLabEpsilon = 216.0 / 24389.0;
constexpr double kLabKappa = 24389.0 / 27.0;
constexpr Vec3 kWhitePointD65 = {95.047, 100.0, 108.883};

// sRGB (linear, 0-100) to CIE XYZ and back, D65.
constexpr Mat3 kSrgbToXyz
    = {{{0.41233895, 0.35762064, 0.18051042}, {0.2126, 0.7152, 0.0722}, {0.01932141, 0.11916382, 0.95034478}}};
constexpr Mat3 kXyzToSrgb = {{{3.2413774792388685, -1.5376652402851851, -0.49885366846268053},
    {-0.9691452513005321, 1.8758853451067872, 0.04156585616912061},
    {0.05562093689691305, -0.20395524564742123, 1.0571799111220335}}};
// CAM16's cone response space.
constexpr Mat3 kXyzToCam16Rgb
    = {{{0.401288, 0.650173, -0.051461}, {-0.250268, 1.204414, 0.045854}, {-0.002079, 0.048952, 0.953127}}};
constexpr Mat3 kCam16RgbToXyz = {{{1.8620678, -1.0112547, 0.14918678}, {0.38752654, 0.62144744, -0.00897398},
    {-0.01584150, -0.03412294, 1.0499644}}};

Vec3 multiply(const Mat3& m, const Vec3& v)
{
    return {m[0][0] * v[0] + m[0][1] * v[1] + m[0][2] * v[2], m[1][0] * v[0] + m[1][1] * v[1] + m[1][2] * v[2],
        m[2][0] * v[0] + m[2][1] * v[1] + m[2][2] * v[2]};
}

double linearized(int channel)
{
    const double normalized = channel / 255.0;
    // The sRGB transfer curve; 0.040449936 is where its linear and power segments meet. The result
    // is scaled to 0-100 to match the matrices and the white point.
    const double linear = normalized <= 0.040449936 ? normalized / 12.92 : std::pow((normalized + 0.055) / 1.055, 2.4);
    return linear * 100.0;
}

int delinearized(double linear)
{
    const double normalized = linear / 100.0;
    const double encoded
        = normalized <= 0.0031308 ? normalized * 12.92 : 1.055 * std::pow(normalized, 1.0 / 2.4) - 0.055;
    // Values outside 0-255 after rounding, such as a slightly negative channel allowed by
    // inGamut's tolerance, are clamped to the byte range.
    return std::clamp(static_cast<int>(std::lround(encoded * 255.0)), 0, 255);
}

double labF(double t)
{
    return t > kLabEpsilon ? std::cbrt(t) : (kLabKappa * t + 16.0) / 116.0;
}

double labInvF(double ft)
{
    const double ft3 = ft * ft * ft;
    return ft3 > kLabEpsilon ? ft3 : (116.0 * ft - 16.0) / kLabKappa;
}

double sanitizeDegrees(double degrees)
{
    // fmod keeps the sign of its argument, so -30 stays -30 and then becomes 330; 400 becomes 40.
    degrees = std::fmod(degrees, 360.0);
    return degrees < 0 ? degrees + 360.0 : degrees;
}

double signum(double x)
{
    return x < 0 ? -1.0 : (x > 0 ? 1.0 : 0.0);
}

// The standard viewing conditions, derived once.
struct ViewingConditions {
    double n = 0, aw = 0, nbb = 0, ncb = 0, c = 0, nc = 0, fl = 0, flRoot = 0, z = 0;
    // Terms of the inverse model that depend on nothing else.
    double alphaScale = 0, jExponent = 0;
    Vec3 rgbD{};

    ViewingConditions()
    {
        // Y at L* 50 is about 18.42, so (200/π)·18.42/100 gives an adapting luminance of about
        // 11.7.
        const double adaptingLuminance = (200.0 / kPi) * yFromLstar(50.0) / 100.0;
        const double backgroundY = yFromLstar(50.0);
        constexpr double surround = 2.0; // average
        const Vec3 rgbW = multiply(kXyzToCam16Rgb, kWhitePointD65);
        const double f = 0.8 + surround / 10.0;
        // With an average surround of 2, f = 1.0, so c = 0.59 + 0.10·1 = 0.69 and nc = 1.0.
        c = f >= 0.9 ? 0.59 + (0.69 - 0.59) * ((f - 0.9) * 10.0) : 0.525 + (0.59 - 0.525) * ((f - 0.8) * 10.0);
        nc = f;
        // D is the degree of adaptation, clamped to [0, 1] for use as a blend weight.
        double d = f * (1.0 - (1.0 / 3.6) * std::exp((-adaptingLuminance - 42.0) / 92.0));
        d = std::clamp(d, 0.0, 1.0);
        for (int i = 0; i < 3; ++i) {
            // Per-channel gains that scale the white's cone responses (rgbW) toward 100, weighted
            // by D.
            rgbD[i] = d * (100.0 / rgbW[i]) + 1.0 - d;
        }
        const double k = 1.0 / (5.0 * adaptingLuminance + 1.0);
        const double k4 = k * k * k * k;
        const double k4F = 1.0 - k4;
        fl = k4 * adaptingLuminance + 0.1 * k4F * k4F * std::cbrt(5.0 * adaptingLuminance);
        flRoot = std::pow(fl, 0.25);
        // n ≈ 18.42 / 100 ≈ 0.184: the background's luminance relative to the white.
        n = backgroundY / kWhitePointD65[1];
        z = 1.48 + std::sqrt(n);
        nbb = 0.725 / std::pow(n, 0.2);
        ncb = nbb;
        Vec3 rgbA{};
        for (int i = 0; i < 3; ++i) {
            const double factor = std::pow(fl * rgbD[i] * rgbW[i] / 100.0, 0.42);
            rgbA[i] = 400.0 * factor / (factor + 27.13);
        }
        aw = (2.0 * rgbA[0] + rgbA[1] + 0.05 * rgbA[2]) * nbb;
        // Precomputed for the inverse model, which needs them at every bisection step.
        alphaScale = std::pow(1.64 - std::pow(0.29, n), 0.73);
        jExponent = 1.0 / (c * z);
    }
};

const ViewingConditions& viewing()
{
    // Function-local static: built on first use and shared by every conversion afterward.
    static const ViewingConditions conditions;
    return conditions;
}

struct Cam16 {
    double hue = 0, chroma = 0, j = 0;
};

Cam16 cam16FromXyz(const Vec3& xyz)
{
    const ViewingConditions& vc = viewing();
    const Vec3 rgbC = multiply(kXyzToCam16Rgb, xyz);
    Vec3 rgbA{};
    for (int i = 0; i < 3; ++i) {
        const double d = vc.rgbD[i] * rgbC[i];
        const double af = std::pow(vc.fl * std::abs(d) / 100.0, 0.42);
        // Compresses the magnitude and restores the sign, so pow never sees a negative base.
        rgbA[i] = signum(d) * 400.0 * af / (af + 27.13);
    }
    const double a = (11.0 * rgbA[0] - 12.0 * rgbA[1] + rgbA[2]) / 11.0;
    const double b = (rgbA[0] + rgbA[1] - 2.0 * rgbA[2]) / 9.0;
    const double u = (20.0 * rgbA[0] + 20.0 * rgbA[1] + 21.0 * rgbA[2]) / 20.0;
    const double p2 = (40.0 * rgbA[0] + 20.0 * rgbA[1] + rgbA[2]) / 20.0;
    const double hue = sanitizeDegrees(std::atan2(b, a) * 180.0 / kPi);
    const double ac = p2 * vc.nbb;
    // The ratio is clamped at 0 so pow stays defined; very dark input then gives J = 0.
    const double j = 100.0 * std::pow(std::max(0.0, ac / vc.aw), vc.c * vc.z);
    const double huePrime = hue < 20.14 ? hue + 360.0 : hue;
    const double eHue = 0.25 * (std::cos(huePrime * kPi / 180.0 + 2.0) + 3.8);
    const double p1 = 50000.0 / 13.0 * eHue * vc.nc * vc.ncb;
    const double t = p1 * std::hypot(a, b) / (u + 0.305);
    const double alpha = std::pow(1.64 - std::pow(0.29, vc.n), 0.73) * std::pow(t, 0.9);
    // Chroma is alpha scaled by the square root of J/100.
    return {hue, alpha * std::sqrt(j / 100.0), j};
}

// The terms of the inverse model that depend on the hue only: a solve for one hue computes them
// once, not at each of its steps.
struct HueTerms {
    double sin = 0, cos = 0, p1 = 0;

    explicit HueTerms(double hue)
    {
        const ViewingConditions& vc = viewing();
        const double hueRadians = hue * kPi / 180.0;
        const double eHue = 0.25 * (std::cos(hueRadians + 2.0) + 3.8);
        p1 = eHue * (50000.0 / 13.0) * vc.nc * vc.ncb;
        sin = std::sin(hueRadians);
        cos = std::cos(hueRadians);
    }
};

// Linear sRGB (0-100 per channel, possibly outside the gamut) of a CAM16 colour.
Vec3 linearRgbFromCam16(double j, double chroma, const HueTerms& hue)
{
    const ViewingConditions& vc = viewing();
    // Alpha is set to 0 when chroma or J is zero, which also avoids dividing by √0 at J = 0.
    const double alpha = (chroma == 0.0 || j == 0.0) ? 0.0 : chroma / std::sqrt(j / 100.0);
    const double t = std::pow(alpha / vc.alphaScale, 1.0 / 0.9);
    const double ac = vc.aw * std::pow(j / 100.0, vc.jExponent);
    const double p2 = ac / vc.nbb;
    const double gamma = 23.0 * (p2 + 0.305) * t / (23.0 * hue.p1 + 11.0 * t * hue.cos + 108.0 * t * hue.sin);
    const double a = gamma * hue.cos;
    const double b = gamma * hue.sin;
    const Vec3 rgbA = {(460.0 * p2 + 451.0 * a + 288.0 * b) / 1403.0, (460.0 * p2 - 891.0 * a - 261.0 * b) / 1403.0,
        (460.0 * p2 - 220.0 * a - 6300.0 * b) / 1403.0};
    Vec3 rgbF{};
    for (int i = 0; i < 3; ++i) {
        // Inverts the compression in cam16FromXyz, rgbA = 400·x/(x + 27.13), solved for x and then
        // undoing fl and rgbD.
        const double base = std::max(0.0, 27.13 * std::abs(rgbA[i]) / (400.0 - std::abs(rgbA[i])));
        rgbF[i] = signum(rgbA[i]) * (100.0 / vc.fl) * std::pow(base, 1.0 / 0.42) / vc.rgbD[i];
    }
    return multiply(kXyzToSrgb, multiply(kCam16RgbToXyz, rgbF));
}

double yOfLinearRgb(const Vec3& linear)
{
    return kSrgbToXyz[1][0] * linear[0] + kSrgbToXyz[1][1] * linear[1] + kSrgbToXyz[1][2] * linear[2];
}

bool inGamut(const Vec3& linear)
{
    // The 0.01 tolerance is on the 0-100 linear scale.
    constexpr double kTolerance = 0.01; // of 100: rounding to 8 bits absorbs it
    return std::all_of(
        linear.begin(), linear.end(), [](double c) { return c >= -kTolerance && c <= 100.0 + kTolerance; });
}

// 32 halvings narrow J from [0, 100] to a width of 100/2^32. 18 halvings narrow chroma to the
// requested chroma / 2^18.
constexpr int kLightnessSteps = 32;
constexpr int kChromaSteps = 18;

// The CAM16 lightness J at which (J, chroma, hue) has the relative luminance `targetY`: luminance
// rises with J, so halving the interval converges.
Vec3 linearRgbAtLuminance(double chroma, const HueTerms& hue, double targetY)
{
    double low = 0.0;
    double high = 100.0;
    Vec3 best{};
    for (int i = 0; i < kLightnessSteps; ++i) {
        const double j = (low + high) / 2.0;
        best = linearRgbFromCam16(j, chroma, hue);
        // Luminance below the target means the answer lies above this J, so the lower bound moves
        // up.
        if (yOfLinearRgb(best) < targetY) {
            low = j;
        } else {
            high = j;
        }
    }
    // Returns the colour at the last midpoint tried, which is within the final interval's width of
    // the exact J.
    return best;
}

QRgb argbFromLinear(const Vec3& linear)
{
    return qRgb(delinearized(linear[0]), delinearized(linear[1]), delinearized(linear[2]));
}

QRgb greyFromLstar(double lstar)
{
    // A grey has equal linear channels, so Y equals each channel and a single delinearised value
    // serves all three.
    const int component = delinearized(yFromLstar(lstar));
    return qRgb(component, component, component);
}

} // namespace

double yFromLstar(double lstar)
{
    return 100.0 * labInvF((lstar + 16.0) / 116.0);
}

double lstarFromY(double y)
{
    return 116.0 * labF(y / 100.0) - 16.0;
}

double lstarFromArgb(QRgb argb)
{
    const Vec3 linear = {linearized(qRed(argb)), linearized(qGreen(argb)), linearized(qBlue(argb))};
    return lstarFromY(yOfLinearRgb(linear));
}

Hct Hct::fromArgb(QRgb argb)
{
    const Vec3 linear = {linearized(qRed(argb)), linearized(qGreen(argb)), linearized(qBlue(argb))};
    const Cam16 cam = cam16FromXyz(multiply(kSrgbToXyz, linear));
    return {cam.hue, cam.chroma, lstarFromY(yOfLinearRgb(linear))};
}

QRgb Hct::toArgb(double hue, double chroma, double tone)
{
    constexpr double kMinChroma = 0.0001;
    // Near-zero chroma or a tone at either end gives a grey. The tone is clamped, so tone -5
    // yields black and tone 120 yields white.
    if (chroma < kMinChroma || tone <= 0.0001 || tone >= 99.9999) {
        return greyFromLstar(std::clamp(tone, 0.0, 100.0));
    }
    const HueTerms terms(sanitizeDegrees(hue));
    const double targetY = yFromLstar(tone);
    const Vec3 wanted = linearRgbAtLuminance(chroma, terms, targetY);
    if (inGamut(wanted)) {
        return argbFromLinear(wanted);
    }
    // Out of gamut: the most colourful in-gamut chroma of this hue and tone.
    double low = 0.0;
    double high = chroma;
    // Starts from the grey at this luminance, so the result is that grey if no tried chroma is in
    // gamut.
    Vec3 best = linearRgbAtLuminance(0.0, terms, targetY);
    for (int i = 0; i < kChromaSteps; ++i) {
        const double candidate = (low + high) / 2.0;
        const Vec3 linear = linearRgbAtLuminance(candidate, terms, targetY);
        // This assumes in-gamut chromas form a range that begins at 0, so an in-gamut candidate
        // raises the lower bound.
        if (inGamut(linear)) {
            low = candidate;
            best = linear;
        } else {
            high = candidate;
        }
    }
    return argbFromLinear(best);
}

TonalPalette::TonalPalette(double hue, double chroma)
    : m_hue(hue)
    , m_chroma(chroma)
{
}

QRgb TonalPalette::tone(int tone) const
{
    // Tones are keyed as whole numbers; the cache is mutable so that this const method can fill
    // it.
    const auto it = m_cache.constFind(tone);
    if (it != m_cache.constEnd()) {
        return *it;
    }
    const QRgb argb = Hct::toArgb(m_hue, m_chroma, tone);
    m_cache.insert(tone, argb);
    return argb;
}

} // namespace quiverly
