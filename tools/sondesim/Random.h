#pragma once
// A small generator with its own arithmetic, so a seed gives the same
// flight on every standard library.

#include <cmath>
#include <cstdint>

namespace oz {

namespace sondesim {

[[nodiscard]] inline std::uint64_t splitMix64(std::uint64_t& state)
{
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

class Random {
public:
    // One independent stream per seed and stream number.
    Random(std::uint64_t seed, std::uint64_t stream)
    {
        std::uint64_t s = seed ^ (stream * 0xD1B54A32D192ED03ull);
        for (auto& word : m_s)
            word = splitMix64(s);
    }

    // xoshiro256**
    std::uint64_t next()
    {
        const std::uint64_t result = rotl(m_s[1] * 5, 7) * 9;
        const std::uint64_t t = m_s[1] << 17;
        m_s[2] ^= m_s[0];
        m_s[3] ^= m_s[1];
        m_s[1] ^= m_s[2];
        m_s[0] ^= m_s[3];
        m_s[2] ^= t;
        m_s[3] = rotl(m_s[3], 45);
        return result;
    }

    // [0, 1)
    double uniform() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }
    double uniform(double lo, double hi) { return lo + (hi - lo) * uniform(); }
    // [lo, hi]
    int integer(int lo, int hi) { return lo + static_cast<int>(next() % static_cast<std::uint64_t>(hi - lo + 1)); }

    // Standard normal by Box-Muller (one value per call keeps the stream simple).
    double gauss()
    {
        const double u1 = 1.0 - uniform(); // (0, 1]
        const double u2 = uniform();
        return std::sqrt(-2.0 * std::log(u1)) * std::cos(6.283185307179586 * u2);
    }
    double gauss(double sigma) { return sigma * gauss(); }

private:
    static std::uint64_t rotl(std::uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }
    std::uint64_t m_s[4]{};
};

// First-order autoregressive noise: correlated over `tau` steps, standard deviation `sigma`.
class RedNoise {
public:
    RedNoise(double sigma, double tau) : m_sigma(sigma), m_a(std::exp(-1.0 / tau)) {}
    double step(Random& rng)
    {
        m_x = m_a * m_x + std::sqrt(1.0 - m_a * m_a) * rng.gauss(m_sigma);
        return m_x;
    }
    [[nodiscard]] double value() const { return m_x; }

private:
    double m_sigma;
    double m_a;
    double m_x = 0.0;
};

} // namespace sondesim

} // namespace oz
