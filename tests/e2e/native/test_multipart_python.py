"""The multipart body builder against Python's email parser (the parser the
staging stand-in uses too): generated e-mails, languages, file names and
archives, the nasty bytes included (CR, LF, quotes, '%', '--', non-ASCII),
must come back as the same fields. The libFuzzer target
fuzz/fuzz_multipart_roundtrip.cpp checks the same property against a strict
parser of its own; this is the cross-check with a parser written by others."""
import email.parser
import email.policy
import random
import subprocess


from harness import locations

PROBE = locations.NATIVE_BUILD / "multipart_probe"
PIECES = ["a", "Z", "9", "@", ".", " ", "\t", '"', "\r", "\n", "\r\n", "%", "%22", ";", "=",
          "--", "\\", "é", "日本", "\x00", "\x7f", "name=\"x\"", "\r\n\r\n"]
# A file name is the archive's own name: file_name_of leaves no separator.
NAME_PIECES = [p for p in PIECES if "\\" not in p and p != "\x00"] + ["amp", ".zip"]


def text(rng, pieces, longest):
    return "".join(rng.choice(pieces) for _ in range(rng.randint(0, longest))).encode()


def cases(count, seed=20261222):
    rng = random.Random(seed)
    for _ in range(count):
        boundary = f"----lumo{rng.getrandbits(32):08X}{rng.getrandbits(32):08X}".encode()
        archive = bytes(rng.getrandbits(8) for _ in range(rng.choice([0, 1, 30, 700])))
        if rng.random() < 0.3:
            archive += b"\r\n--" + boundary[:10] + b"\r\n\r\n"
        yield (boundary, text(rng, PIECES, 12) if rng.random() < 0.8 else b"",
               text(rng, PIECES, 4) if rng.random() < 0.8 else b"",
               text(rng, NAME_PIECES, 10), archive)


def build(all_cases):
    lines = "".join(" ".join(f.hex() or "-" for f in case) + "\n" for case in all_cases)
    out = subprocess.run([str(PROBE)], input=lines.encode(), capture_output=True, check=True,
                         timeout=60).stdout
    return [bytes.fromhex(line) for line in out.decode().splitlines()]


def parse(boundary, body):
    head = (b"Content-Type: multipart/form-data; boundary=" + boundary +
            b"\r\nMIME-Version: 1.0\r\n\r\n")
    return email.parser.BytesParser(policy=email.policy.HTTP).parsebytes(head + body)


def header_bytes(value):
    # The parser decodes header bytes as UTF-8, keeping invalid ones escaped.
    return value.encode("utf-8", "surrogateescape")


def test_generated_bodies_parse_back_into_their_fields():
    assert PROBE.exists(), f"no multipart_probe at {PROBE}"
    all_cases = list(cases(400))
    bodies = build(all_cases)
    assert len(bodies) == len(all_cases)
    for (boundary, address, lang, file_name, archive), body in zip(all_cases, bodies):
        message = parse(boundary, body)
        context = f"e-mail {address!r} lang {lang!r} file {file_name!r}"
        assert message.is_multipart() and not message.defects, context
        parts = list(message.iter_parts())
        names = [p.get_param("name", header="content-disposition") for p in parts]
        assert names == ["email"] * bool(address) + ["lang"] * bool(lang) + ["schematic"], context
        for part, value in zip(parts, [v for v in (address, lang) if v]):
            assert not part.defects and part.get_filename() is None, context
            assert part.get_payload(decode=True) == value, context
        file = parts[-1]
        assert not file.defects and file.get_content_type() == "application/zip", context
        assert file.get_payload(decode=True) == archive, context
        # The three bytes that would end the parameter travel escaped. The
        # parser trims blanks around a file name (its own habit: the body
        # carries them), so those are left out of the comparison.
        expected = file_name.replace(b'"', b"%22").replace(b"\r", b"%0D").replace(b"\n", b"%0A")
        assert header_bytes(file.get_filename()) == expected.strip(b" \t"), context
