/*
 * Simulates print damage on a grey picture and measures how much of it a reader still gets
 * through. damageMargins walks the table of damage kinds; search picks grid levels by bisection,
 * damaged turns a level into a changed copy of the picture, and the caller's callback says whether
 * that copy still reads. Levels are percentages: damaged divides them by 100 and, for spread,
 * shrink and blur, multiplies by the module's size in pixels. The source picture stays untouched,
 * so damage does not build up from one try to the next.
 */
#include "verify/damage.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

namespace kestrin::verify {

namespace {

// damageMargins returns its margins in this order. `last` has to be a whole multiple of `step`,
// since search rounds their quotient to a count: 50 / 2.5 gives 20 steps.
constexpr DamageAxis AXES[] = {
    {Damage::Spread, "spread", "% of a module", 2.5, 50},
    {Damage::Shrink, "shrink", "% of a module", 2.5, 50},
    {Damage::Blur, "blur", "% of a module", 5, 100},
    {Damage::Noise, "noise", "% of the area", 1, 40},
    {Damage::Corner, "corner", "% of the modules", 1, 40},
};

// The seed of the noise: any fixed value, the same in every run.
constexpr std::uint64_t NOISE_SEED = 24778;

struct Levels {
    uint8_t dark = 0;
    uint8_t light = 255;
    int threshold = 128;
};

// The picture's own extremes serve as ink and paper when pixels are recoloured; it needs at least
// one pixel. Dark means strictly below the threshold: extremes of 40 and 220 give 130, and a pixel
// of 130 is light. In a picture of one flat value no pixel is dark.
Levels levelsOf(const GreyImage& image) {
    const auto [lo, hi] = std::minmax_element(image.pixels.begin(), image.pixels.end());
    return {*lo, *hi, (*lo + *hi) / 2};
}

// Squared Euclidean distance of each sample to the nearest marked one, in
// one line (the lower envelope of parabolas).
void distanceLine(const double* f, double* d, int n, std::vector<int>& v, std::vector<double>& z) {
    constexpr double INF = std::numeric_limits<double>::infinity();
    // v[k] is the position of the k-th parabola kept in the envelope, which is the lowest from
    // z[k] to z[k + 1]. The caller owns both buffers, so their memory is reused from line to line.
    // n must be at least 1, as z[1] is written below.
    v.assign(static_cast<std::size_t>(n), 0);
    z.assign(static_cast<std::size_t>(n) + 1, 0);
    int k = 0;
    z[0] = -INF;
    z[1] = INF;
    for (int q = 1; q < n; ++q) {
        double s = 0;
        // Drops kept parabolas that the new one hides: if the two cross at or before the start of
        // the kept one's interval, that one is lowest nowhere. For f = {0, FAR, FAR, 0}, position
        // 3 removes position 2 and meets position 0 at 9 / 6 = 1.5, so the envelope is {0, 3} and
        // the squared distances are 0, 1, 1, 0.
        for (;;) {
            const int p = v[static_cast<std::size_t>(k)];
            s = ((f[q] + q * q) - (f[p] + p * p)) / (2.0 * q - 2.0 * p);
            if (s <= z[static_cast<std::size_t>(k)] && k > 0) {
                --k;
                continue;
            }
            break;
        }
        if (std::isnan(s)) s = INF;
        ++k;
        v[static_cast<std::size_t>(k)] = q;
        z[static_cast<std::size_t>(k)] = s;
        // The open end of the last interval also stops the while loop below at the last kept
        // parabola.
        z[static_cast<std::size_t>(k) + 1] = INF;
    }
    k = 0;
    for (int q = 0; q < n; ++q) {
        while (z[static_cast<std::size_t>(k) + 1] < q) ++k;
        const int p = v[static_cast<std::size_t>(k)];
        d[q] = (q - p) * (q - p) + f[p];
    }
}

// The distance of every pixel to the nearest pixel that `marked` selects.
std::vector<double> distanceTo(const GreyImage& image, const std::function<bool(uint8_t)>& marked) {
    const int w = image.width, h = image.height;
    // Finite, because infinity less infinity in distanceLine would give NaN, yet far above the
    // squared distances inside a picture. With no pixel marked, the distances come out at about
    // 1e6, beyond the reach of the damage.
    constexpr double FAR = 1e12;
    std::vector<double> d(image.pixels.size());
    for (std::size_t i = 0; i < d.size(); ++i) d[i] = marked(image.pixels[i]) ? 0 : FAR;
    std::vector<int> v;
    std::vector<double> z, f(static_cast<std::size_t>(std::max(w, h))), out(f.size());
    // A squared distance is the sum of a vertical and a horizontal part, so a pass down the
    // columns and then one along the rows over its results gives the exact nearest distance. The
    // root has to wait until both are done.
    for (int x = 0; x < w; ++x) {
        for (int y = 0; y < h; ++y) f[static_cast<std::size_t>(y)] = d[static_cast<std::size_t>(y) * w + x];
        distanceLine(f.data(), out.data(), h, v, z);
        for (int y = 0; y < h; ++y) d[static_cast<std::size_t>(y) * w + x] = out[static_cast<std::size_t>(y)];
    }
    for (int y = 0; y < h; ++y) {
        double* row = d.data() + static_cast<std::size_t>(y) * w;
        distanceLine(row, out.data(), w, v, z);
        std::copy(out.begin(), out.begin() + w, row);
    }
    for (double& x : d) x = std::sqrt(x);
    return d;
}

// Pixels within `reach` of a pixel of the other colour take that colour.
// Whole pixels, no shaded rim: a reader's local threshold takes a faint
// rim for ink where no true dark pixel is near, which ink does not do.
GreyImage grown(const GreyImage& image, double reach, bool darkGrows) {
    const Levels l = levelsOf(image);
    const std::vector<double> d =
        distanceTo(image, [&](uint8_t v) { return darkGrows ? v < l.threshold : v >= l.threshold; });
    GreyImage out = image;
    const uint8_t to = darkGrows ? l.dark : l.light;
    // At 16 pixels a module, a spread of 10% is a reach of 1.6: pixels beside a dark one (distance
    // 1) or diagonal to it (1.41) turn dark, one two pixels away does not. Marked pixels have
    // distance 0, so they are set to the flat level as well.
    for (std::size_t i = 0; i < d.size(); ++i)
        if (d[i] <= reach) out.pixels[i] = to;
    return out;
}

GreyImage blurred(const GreyImage& image, double sigma) {
    if (sigma <= 0) return image;
    // Three sigmas hold nearly the whole bell curve: a sigma of 1.6 gives radius 5 and 11 weights.
    // Dividing by their sum below keeps flat areas at their grey although the curve is cut off.
    const int radius = std::max(1, static_cast<int>(std::ceil(3 * sigma)));
    std::vector<double> kernel(static_cast<std::size_t>(2 * radius + 1));
    double sum = 0;
    for (int i = -radius; i <= radius; ++i)
        sum += kernel[static_cast<std::size_t>(i + radius)] = std::exp(-i * i / (2 * sigma * sigma));
    for (double& k : kernel) k /= sum;
    const int w = image.width, h = image.height;
    // The blur runs across and then down, which equals the two-dimensional one at far fewer
    // products. The first pass stays in double so that rounding happens once.
    std::vector<double> across(image.pixels.size());
    // Outside the picture the border pixel continues (the paper around it).
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            double s = 0;
            for (int i = -radius; i <= radius; ++i)
                s += kernel[static_cast<std::size_t>(i + radius)] * image.at(std::clamp(x + i, 0, w - 1), y);
            across[static_cast<std::size_t>(y) * w + x] = s;
        }
    GreyImage out = image;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            double s = 0;
            for (int i = -radius; i <= radius; ++i)
                s += kernel[static_cast<std::size_t>(i + radius)] *
                     across[static_cast<std::size_t>(std::clamp(y + i, 0, h - 1)) * w + x];
            out.at(x, y) = static_cast<uint8_t>(std::clamp(std::lround(s), 0L, 255L));
        }
    return out;
}

// Specks a quarter of a module wide (at least a pixel), so that the share
// means the same at any resolution.
GreyImage noisy(const GreyImage& image, double share, double modulePixels) {
    const Levels l = levelsOf(image);
    const int speck = std::max(1, static_cast<int>(std::lround(modulePixels / 4)));
    GreyImage out = image;
    std::mt19937_64 random(NOISE_SEED);  // its sequence is fixed by the standard library's definition
    for (int y = 0; y < image.height; y += speck)
        for (int x = 0; x < image.width; x += speck) {
            // A number is drawn for each speck whether or not it flips, so a speck keeps its
            // number from share to share and a higher share only adds specks. The bisection in
            // search depends on that. The top 53 bits, scaled, give a value from 0 up to but not
            // including 1.
            const double u = static_cast<double>(random() >> 11) * 0x1.0p-53;
            if (u >= share) continue;
            for (int dy = 0; dy < speck && y + dy < image.height; ++dy)
                for (int dx = 0; dx < speck && x + dx < image.width; ++dx) {
                    uint8_t& v = out.at(x + dx, y + dy);
                    v = image.at(x + dx, y + dy) < l.threshold ? l.light : l.dark;
                }
        }
    return out;
}

GreyImage patched(const GreyImage& image, double share, const SymbolPlace& place, int corner) {
    int x0 = image.width, y0 = image.height, x1 = 0, y1 = 0;
    for (const Point& p : place.corners) {
        x0 = std::min(x0, p.x);
        y0 = std::min(y0, p.y);
        x1 = std::max(x1, p.x);
        y1 = std::max(y1, p.y);
    }
    // The share is one of area, so its root gives the length: 4% of a symbol 25 modules wide is a
    // patch of 0.2 * 25 = 5 modules.
    const double side = std::sqrt(share) * place.side * place.modulePixels;
    const double px = (corner == 0 || corner == 3) ? x0 - place.modulePixels : x1 + place.modulePixels - side;
    const double py = (corner == 0 || corner == 1) ? y0 - place.modulePixels : y1 + place.modulePixels - side;
    const Levels l = levelsOf(image);
    GreyImage out = image;
    const int ax = std::clamp(static_cast<int>(std::lround(px)), 0, image.width);
    const int ay = std::clamp(static_cast<int>(std::lround(py)), 0, image.height);
    const int bx = std::clamp(static_cast<int>(std::lround(px + side + place.modulePixels)), 0, image.width);
    const int by = std::clamp(static_cast<int>(std::lround(py + side + place.modulePixels)), 0, image.height);
    for (int y = ay; y < by; ++y)
        for (int x = ax; x < bx; ++x) out.at(x, y) = l.light;
    return out;
}

// Level 0 is taken as read without a try, so a result of 0 means that no level tried did read. For
// spread with a true limit of 27%, the tries are 50 (fails), 25 (reads), 37.5, 30 and 27.5 (fail):
// the margin is 25 after 5 reads.
Margin search(const DamageAxis& axis, const std::function<bool(double)>& reads) {
    Margin m{axis.kind};
    const int last = static_cast<int>(std::lround(axis.last / axis.step));
    const auto tried = [&](int i) {
        ++m.reads;
        return reads(i * axis.step);
    };
    if (tried(last)) {
        m.level = axis.last;
        m.wholeGrid = true;
        return m;
    }
    int lo = 0, hi = last;  // lo read (0: undamaged), hi did not
    while (hi - lo > 1) {
        const int mid = (lo + hi) / 2;
        (tried(mid) ? lo : hi) = mid;
    }
    m.level = lo * axis.step;
    return m;
}

}  // namespace

std::span<const DamageAxis> damageAxes() noexcept {
    return AXES;
}

// Integer division maps each block of factor by factor pixels to one source pixel. damageMargins
// takes its picture as given, so enlarging comes before that call, with the symbol's place given
// in enlarged pixels.
GreyImage enlarged(const GreyImage& image, int factor) {
    GreyImage out;
    out.width = image.width * factor;
    out.height = image.height * factor;
    out.pixels.resize(static_cast<std::size_t>(out.width) * static_cast<std::size_t>(out.height));
    for (int y = 0; y < out.height; ++y)
        for (int x = 0; x < out.width; ++x) out.at(x, y) = image.at(x / factor, y / factor);
    return out;
}

GreyImage damaged(const GreyImage& image, Damage kind, double level, const SymbolPlace& place, int corner) {
    // A fraction of a module for spread, shrink and blur, but a fraction of the area for noise and
    // corner.
    const double modules = level / 100.0;
    switch (kind) {
        case Damage::Spread:
            return grown(image, modules * place.modulePixels, true);
        case Damage::Shrink:
            return grown(image, modules * place.modulePixels, false);
        case Damage::Blur:
            return blurred(image, modules * place.modulePixels);
        case Damage::Noise:
            return noisy(image, modules, place.modulePixels);
        case Damage::Corner:
            return patched(image, modules, place, corner);
    }
    return image;
}

std::vector<Margin> damageMargins(const GreyImage& image, const SymbolPlace& place,
                                  const std::function<bool(const GreyImage&)>& readsTheSame) {
    std::vector<Margin> out;
    for (const DamageAxis& axis : AXES) {
        if (axis.kind != Damage::Corner) {
            out.push_back(search(
                axis, [&](double level) { return readsTheSame(damaged(image, axis.kind, level, place)); }));
            continue;
        }
        // Starts from the best possible result and is lowered by the corners; the four searches
        // all run, and their reads are added up.
        Margin worst{axis.kind, axis.last, true, 0};
        for (int corner = 0; corner < 4; ++corner) {
            const Margin m = search(axis, [&](double level) {
                return readsTheSame(damaged(image, axis.kind, level, place, corner));
            });
            worst.reads += m.reads;
            if (m.level < worst.level || (m.level == worst.level && !m.wholeGrid)) {
                worst.level = m.level;
                worst.wholeGrid = m.wholeGrid;
            }
        }
        out.push_back(worst);
    }
    return out;
}

}  // namespace kestrin::verify
