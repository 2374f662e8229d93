// The ways SSE copies: 16-byte loads and stores aligned (movdqa) and split
// across lines (movdqu), non-temporal stores (movntdq), dwords reversed
// (pshufd), bytes reversed (SSSE3's pshufb), and the string copy (rep movsb).
// Compiled for SSE alone; the unit table asks the processor for the
// instructions newer than it.
#include "units/x86/copy_ways_sse.h"

#include "units/x86/stretch_macros_x86.h"

// clang-format off
DEFINE_COPY_WAY(copy_sse_aligned, 64, "", MOVE_FOUR("movdqa", AS_LOADED, "movdqa", "xmm", 16, 32, 48), "",
    "xmm0", "xmm1", "xmm2", "xmm3")
DEFINE_COPY_WAY(copy_sse_split, 64, "", MOVE_FOUR("movdqu", AS_LOADED, "movdqu", "xmm", 16, 32, 48), "",
    "xmm0", "xmm1", "xmm2", "xmm3")
DEFINE_COPY_WAY(copy_sse_streaming, 64, "", MOVE_FOUR("movdqa", AS_LOADED, "movntdq", "xmm", 16, 32, 48), "sfence\n\t",
    "xmm0", "xmm1", "xmm2", "xmm3")
DEFINE_COPY_WAY(copy_sse_permute, 64, "", MOVE_FOUR("movdqa", "pshufd $0x1b, %%xmm\\r, %%xmm\\r", "movdqa", "xmm", 16, 32, 48), "",
    "xmm0", "xmm1", "xmm2", "xmm3")
DEFINE_COPY_WAY(copy_sse_shuffle, 64, "movdqa (%[k]), %%xmm4\n\t",
    MOVE_FOUR("movdqa", "pshufb %%xmm4, %%xmm\\r", "movdqa", "xmm", 16, 32, 48), "",
    "xmm0", "xmm1", "xmm2", "xmm3", "xmm4")
DEFINE_STRING_COPY(copy_string)
// clang-format on

extern const copy_way copy_way_sse_aligned = {copy_sse_aligned, "aligned", 0};
extern const copy_way copy_way_sse_split = {copy_sse_split, "split", copy_split_shift};
extern const copy_way copy_way_sse_streaming = {copy_sse_streaming, "streaming", 0};
extern const copy_way copy_way_sse_permute = {copy_sse_permute, "permute", 0};
extern const copy_way copy_way_sse_shuffle = {copy_sse_shuffle, "shuffle", 0};
extern const copy_way copy_way_string = {copy_string, "string", 0};
