// The index page's style sheet.
#include "view/pagestyle.h"

namespace tavix::view {
namespace {

// Styles the whole index page: text, controls, charts, maps, tables and tooltip. The sheet is one
// raw string, which ends at the first closing parenthesis directly followed by a double quote, so
// that pair must not occur in a rule. Two figures share a row once .maps is 560 + 16 + 560 = 1136
// pixels wide, or 1200 with the body's side margins; below that the second wraps. Labels and found
// marks take no pointer events, so a click on a name reaches the bubble beneath. The .js-only
// elements, #found and #tip stay hidden until something overrides their display.
constexpr const char* kStyle = R"(
body{font-family:'DejaVu Sans','Liberation Sans',Arial,Helvetica,sans-serif;margin:24px 32px;
color:#222;background:#f4f4f4}
h1{font-size:26px;margin:0 0 4px}
h2{font-size:19px;margin:18px 0 8px}
.where{color:#555;margin:0 0 8px}
.notes p{margin:4px 0;color:#555;font-size:14px}
.notes .stale{color:#8a4b00}
.chart svg{display:block;width:640px;max-width:100%;height:auto;background:#fff;border:1px solid #ddd}
.chart .point.current{stroke:#222222;stroke-width:2}
.controls{display:flex;align-items:center;gap:10px 12px;margin:0 0 12px;flex-wrap:wrap}
.controls input[type=range]{flex:0 1 420px}
.controls button,.controls select,.controls input{font-size:15px;padding:4px 10px}
#window-label{font-size:17px;font-weight:bold;margin:0 0 2px}
#window-size{color:#444;margin:0 0 10px}
.top{display:flex;flex-wrap:wrap;gap:8px 32px;align-items:flex-start;margin-bottom:12px}
.intro{flex:1 1 480px;min-width:0}
.chart-box{flex:0 1 640px;min-width:0}
.maps{display:flex;flex-wrap:wrap;gap:16px;align-items:flex-start}
figure{margin:0;flex:1 1 560px;max-width:1000px;min-width:0}
figure svg{display:block;width:100%;height:auto;aspect-ratio:1000/760;background:#fff;
border:1px solid #ddd;touch-action:manipulation}
figure.change{margin-top:16px;max-width:1000px}
figcaption{color:#555;font-size:14px;margin-top:4px}
svg text{font-family:'DejaVu Sans','Liberation Sans',Arial,Helvetica,sans-serif}
svg .title{font-size:21px;font-weight:bold;fill:#222222}
svg .subtitle{font-size:13px;fill:#555555}
svg .legend-title{font-size:13px;font-weight:bold;fill:#333333}
svg .legend{font-size:12px;fill:#333333}
svg .legend-note{font-size:11px;fill:#777777}
svg .note{font-size:15px;fill:#777777}
svg .labels,svg .change-labels,svg .found-mark,svg .found-label{pointer-events:none}
svg .bubble,svg .change{cursor:pointer}
.missing{padding:40px;background:#fff;border:1px dashed #bbb;color:#777}
table{border-collapse:collapse;background:#fff}
td,th{border:1px solid #ddd;padding:3px 10px;text-align:left}
td.num,th.num{text-align:right}
#windows tbody tr{cursor:pointer}
#windows tr.current td{background:#fff3c4}
#windows tr.empty td{color:#888}
.changes{margin-top:12px;font-size:13px}
.js-only{display:none}
#find-results{display:flex;flex-wrap:wrap;gap:6px;margin:0 0 10px}
#find-results button{font-size:13px;padding:3px 8px;text-align:left}
#found{background:#fff;border:1px solid #ddd;padding:8px 12px;margin:0 0 12px;display:none}
#found svg{display:block;width:520px;max-width:100%;height:auto}
#tip{position:absolute;display:none;max-width:340px;background:#fffff0;border:1px solid #888;
border-radius:4px;padding:6px 10px;font-size:13px;line-height:1.4;box-shadow:0 2px 6px rgba(0,0,0,.2);
z-index:10}
#tip .head{font-weight:bold}
#tip button{display:none;float:right;margin:0 0 4px 8px;font-size:12px;padding:0 6px}
#tip.pinned button{display:inline}
)";

}  // namespace

// Hands out the string literal itself, which lives as long as the program, so a caller may keep
// the pointer but must not free it. The text is NUL-terminated and begins with a line break,
// because the raw string opens just before one.
const char* page_style() {
  return kStyle;
}

}  // namespace tavix::view
