"""Number/text rules and the few string functions the analysis applies.

Part of the reference model used by the end-to-end tests: an independent,
plain-Python statement of how numbers become field texts and how field texts
become numbers again.  Python ints stand for the system's integer values and
Python floats (IEEE doubles) for its float values; the distinction matters,
because the two kinds are rendered by different paths.

Every float step is written out one operation at a time: Python never fuses a
multiply and an add, so each line rounds exactly as a double operation does.
"""

import math

INT64_MAX = 2**63 - 1

BLANK = 0x20
LEADING_SPACE = b"\t\n\r "


class Overflow(Exception):
    """A number that does not fit the width asked for."""


def stars(width):
    return b"*" * width


# --------------------------------------------------------------------------
# number -> text


def number_to_text(value, width, decimals):
    """Render `value` in exactly `width` bytes with `decimals` decimals.

    Returns (text, fits).  On overflow the text is all asterisks and fits is
    False.  An int takes the integer path, a float the digit-by-digit path.
    """
    if isinstance(value, bool):
        raise TypeError("a logical is no number")
    decimals = max(decimals, 0)
    if width < 1:
        raise ValueError("width must be at least 1")
    try:
        if isinstance(value, int):
            cells = _integer_cells(value, width, decimals)
        else:
            cells = _float_cells(float(value), width, decimals)
    except Overflow:
        return stars(width), False
    return bytes(cells), True


def str_(value, width=None, decimals=None):
    """STR(n, w, d): the width/decimals defaulting rules of the function."""
    if width is None:
        raise ValueError("STR without a width needs the value's display width")
    if width <= 0:
        width = 10
    if decimals is None or decimals < 0:
        decimals = 0
    if width == 1:
        decimals = 0
    return number_to_text(value, width, decimals)[0]


def field_text(value, length, decimals):
    """The stored text of a numeric field: what STR(value, L, D) gives."""
    return str_(value, length, decimals)


def _point(width, decimals):
    """Position of the decimal point, or None without decimals."""
    return width - decimals - 1 if decimals > 0 else None


def _integer_cells(value, width, decimals):
    cells = bytearray(b" " * width)
    point = _point(width, decimals)
    last_integer = point - 1 if point is not None else width - 1
    magnitude = abs(value)
    pos = last_integer
    while True:
        if pos < 0:
            raise Overflow
        cells[pos] = 0x30 + magnitude % 10
        magnitude //= 10
        if magnitude == 0:
            break
        pos -= 1
    if value < 0:
        pos -= 1
        if pos < 0:
            raise Overflow
        cells[pos] = ord("-")
    if point is not None:
        cells[point] = ord(".")
        for i in range(point + 1, width):
            cells[i] = ord("0")
    return cells


def _split(x):
    """(integer part, fraction) of a non-negative double."""
    fraction, whole = math.modf(x)
    return whole, fraction


def _float_cells(value, width, decimals):
    if math.isinf(value) or math.isnan(value):
        raise Overflow
    negative = value < 0
    point = _point(width, decimals)
    last_integer = point - 1 if point is not None else width - 1
    cells = [None] * width  # digits as ints, None = blank, "." at the point
    whole, fraction = _split(abs(value))
    first = None  # first significant position

    # Integer digits, right to left.
    pos = last_integer
    while True:
        if pos < 0:
            raise Overflow
        rest, g = _split(whole / 10 + 0.01)
        digit = int(g * 10 + 0.01)
        cells[pos] = digit
        if digit != 0:
            first = pos
        whole = rest
        if whole < 1:
            break
        pos -= 1

    # Decimal digits, left to right, at most 16 significant ones.
    if point is not None:
        for pos in range(point + 1, width):
            k, fraction = _split(fraction * 10)
            digit = int(k + 0.01)
            cells[pos] = digit
            if first is None:
                if digit != 0:
                    first = pos - 1
            elif pos >= first + 16:
                break

    if first is None:
        excess = 0
    else:
        excess = width - first - 16 - (1 if point is not None else 0)

    # The next digit decides the rounding, with a look-ahead past a 4.
    k, fraction = _split(fraction * 10)
    next_digit = int(k + 0.01)
    if next_digit >= 5:
        round_up = True
    elif next_digit == 4 and excess < 0:
        looks = -excess
        round_up = True
        for i in range(1, looks + 1):
            k, fraction = _split(fraction * 10)
            d = int(k + 0.01)
            if d + 0.01 < 9:
                round_up = i == looks and d >= 2
                break
    else:
        round_up = False

    # Walk right to left: clear digits past the 16th, then carry.
    pos = width - 1
    while True:
        if pos == point:
            pos -= 1
            continue
        if excess > 0:
            deciding = point is None or pos < point or pos == point + 1
            if deciding:
                round_up = cells[pos] is not None and cells[pos] >= 5
            cells[pos] = 0
            excess -= 1
            pos -= 1
            continue
        if not round_up:
            break
        if pos < 0:
            raise Overflow
        c = cells[pos]
        if c == 9:
            cells[pos] = 0
            pos -= 1
            continue
        if c is None:
            cells[pos] = 1
            first = pos
        else:
            cells[pos] = c + 1
            if first is None:
                first = pos
        break

    if negative and any(isinstance(c, int) and c != 0 for c in cells):
        if point is not None and (first is None or first >= point):
            sign = point - 2
        else:
            sign = first - 1
        if sign < 0:
            raise Overflow
        cells[sign] = "-"

    out = bytearray()
    for i, c in enumerate(cells):
        if i == point:
            out.append(ord("."))
        elif c is None:
            out.append(BLANK)
        elif c == "-":
            out.append(ord("-"))
        else:
            out.append(0x30 + c)
    return out


# --------------------------------------------------------------------------
# text -> number


def text_to_number(text):
    """The text-to-number rule: returns an int, or a float when the text has
    a point or its digits leave the 64-bit range."""
    i, n = 0, len(text)
    while i < n and text[i] in LEADING_SPACE:
        i += 1
    negative = False
    if i < n and text[i] in b"+-":
        negative = text[i] == ord("-")
        i += 1
    digits = 0  # int while it fits 64 bits, then a float
    seen_digit = False
    seen_point = False
    after_point = 0
    while i < n:
        c = text[i]
        if 0x30 <= c <= 0x39:
            d = c - 0x30
            if isinstance(digits, int) and digits > (INT64_MAX - d) // 10:
                digits = float(digits)
            digits = digits * 10 + d
            seen_digit = True
            if seen_point:
                after_point += 1
        elif c == ord(".") and not seen_point:
            seen_point = True
        else:
            break
        i += 1
    if not seen_digit:
        return 0
    if seen_point:
        value = float(digits) / float(10**after_point)
    else:
        value = digits
    return -value if negative else value


def val(text):
    """VAL: the value only (display widths never reach a file here)."""
    return text_to_number(text)


# --------------------------------------------------------------------------
# string functions


def trim(s):
    """TRIM/RTRIM: trailing blanks only; tab, CR and LF stay."""
    return s.rstrip(b" ")


def ltrim(s):
    """LTRIM: leading tab, LF, CR and blanks."""
    return s.lstrip(LEADING_SPACE)


def substr(s, start, count=None):
    if start > 0:
        offset = start - 1
    elif start == 0:
        offset = 0
    else:
        offset = max(len(s) + start, 0)
    if offset >= len(s):
        return b""
    if count is None:
        return s[offset:]
    if count <= 0:
        return b""
    return s[offset : offset + count]


def strtran(s, search, replace):
    if not search or len(search) > len(s):
        return s
    return s.replace(search, replace)
