// ADX's two carry chains, adcx on the carry flag and adox on the overflow
// flag, interleaved as a multi-word product needs them: sums x + y and
// x + z of several words at once, each checked by subtracting again.
#include "units/x86/carry_adx.h"

#include "units/group_operands.h"

namespace {

// s = x + y along the carry flag and t = x + z along the overflow flag,
// one adcx and one adox a word (test clears both flags first); the two
// carries out. Four words on a 64-bit processor, two on a 32-bit one,
// whose registers hold no more.
#if defined(__x86_64__)
using word = std::uint64_t;
enum { words = 4 };
// sum − y by sub and sbb, the borrow out beside.
bool subtract_chain(const word* sum, const word* y, word* d)
{
    word d0 = sum[0], d1 = sum[1], d2 = sum[2], d3 = sum[3];
    bool borrow;
    __asm__("sub (%[y]), %[d0]\n\tsbb 8(%[y]), %[d1]\n\tsbb 16(%[y]), %[d2]\n\tsbb 24(%[y]), %[d3]"
            : [d0] "+r"(d0), [d1] "+r"(d1), [d2] "+r"(d2), [d3] "+r"(d3), "=@ccc"(borrow)
            : [y] "r"(y), "m"(*(const word(*)[4])y));
    d[0] = d0, d[1] = d1, d[2] = d2, d[3] = d3;
    return borrow;
}
void add_two_chains(const word* x, const word* y, const word* z, word* s, word* t, unsigned char* carries)
{
    word s0 = x[0], s1 = x[1], s2 = x[2], s3 = x[3];
    word t0 = x[0], t1 = x[1], t2 = x[2], t3 = x[3];
    __asm__(
        "test %[s0], %[s0]\n\t"
        "adcx (%[y]), %[s0]\n\tadox (%[z]), %[t0]\n\t"
        "adcx 8(%[y]), %[s1]\n\tadox 8(%[z]), %[t1]\n\t"
        "adcx 16(%[y]), %[s2]\n\tadox 16(%[z]), %[t2]\n\t"
        "adcx 24(%[y]), %[s3]\n\tadox 24(%[z]), %[t3]"
        : [s0] "+r"(s0), [s1] "+r"(s1), [s2] "+r"(s2), [s3] "+r"(s3), [t0] "+r"(t0), [t1] "+r"(t1), [t2] "+r"(t2),
          [t3] "+r"(t3), "=@ccc"(carries[0]), "=@cco"(carries[1])
        : [y] "r"(y), [z] "r"(z)
        : "memory");
    s[0] = s0, s[1] = s1, s[2] = s2, s[3] = s3;
    t[0] = t0, t[1] = t1, t[2] = t2, t[3] = t3;
}
#else
using word = std::uint32_t;
enum { words = 2 };
bool subtract_chain(const word* sum, const word* y, word* d)
{
    word d0 = sum[0], d1 = sum[1];
    bool borrow;
    __asm__("sub (%[y]), %[d0]\n\tsbb 4(%[y]), %[d1]"
            : [d0] "+r"(d0), [d1] "+r"(d1), "=@ccc"(borrow)
            : [y] "r"(y), "m"(*(const word(*)[2])y));
    d[0] = d0, d[1] = d1;
    return borrow;
}
void add_two_chains(const word* x, const word* y, const word* z, word* s, word* t, unsigned char* carries)
{
    word s0 = x[0], s1 = x[1], t0 = x[0], t1 = x[1];
    __asm__(
        "test %[s0], %[s0]\n\t"
        "adcx (%[y]), %[s0]\n\tadox (%[z]), %[t0]\n\t"
        "adcx 4(%[y]), %[s1]\n\tadox 4(%[z]), %[t1]"
        : [s0] "+r"(s0), [s1] "+r"(s1), [t0] "+r"(t0), [t1] "+r"(t1), "=@ccc"(carries[0]), "=@cco"(carries[1])
        : [y] "r"(y), [z] "r"(z)
        : "memory");
    s[0] = s0, s[1] = s1;
    t[0] = t0, t[1] = t1;
}
#endif

// Whether sum − y is x, word by word with the borrow (sub and sbb, no
// branch on the words), and the borrow out is the carry: 0 where it is.
// The sums are read from the results as they are, each word alone; on a
// 32-bit processor a result's bits above the word must be clear.
std::uint64_t find_chain_difference(const std::uint64_t* found, const word* y, const word* x, bool carry)
{
    word sum[words], d[words];
    std::uint64_t differs = 0;
    for (int i = 0; i < words; ++i) {
        sum[i] = static_cast<word>(found[i]);
        differs |= found[i] >> (sizeof(word) * 8 - 1) >> 1;
    }
    const bool borrow = subtract_chain(sum, y, d);
    differs |= borrow != carry ? 1 : 0;
    for (int i = 0; i < words; ++i)
        differs |= d[i] ^ x[i];
    return differs;
}

}  // namespace

long long run_carry_chains_round(round_room& room, round_fault* fault)
{
    enum { sets = round_values / (2 * words) };
    word x[sets][words], y[sets][words], z[sets][words];
    unsigned char carries[sets][2];
    std::uint64_t state = room.seed;
    for (int i = 0; i < sets; ++i)
        for (int j = 0; j < words; ++j) {
            x[i][j] = static_cast<word>(next_operand(state));
            y[i][j] = static_cast<word>(next_operand(state));
            z[i][j] = static_cast<word>(next_operand(state));
        }
    std::uint64_t* found = room.found;
    for (int i = 0; i < sets; ++i) {
        word s[words], t[words];
        add_two_chains(x[i], y[i], z[i], s, t, carries[i]);
        for (int j = 0; j < words; ++j) {
            found[2 * words * i + j] = s[j];
            found[2 * words * i + words + j] = t[j];
        }
    }
    forget_values(found);
    if (room.unchecked)
        return 0;
    for (int i = 0; i < sets; ++i) {
        const std::uint64_t* s = found + std::size_t{2} * words * i;
        const std::uint64_t* t = s + words;
        if (find_chain_difference(s, y[i], x[i], carries[i][0] != 0) != 0)
            note_round_fault(fault, "adcx", x[i][0], 2, y[i][0], s[0], static_cast<word>(x[i][0] + y[i][0]));
        if (find_chain_difference(t, z[i], x[i], carries[i][1] != 0) != 0)
            note_round_fault(fault, "adox", x[i][0], 2, z[i][0], t[0], static_cast<word>(x[i][0] + z[i][0]));
    }
    return fault->wrong;
}
