"""The language of the Linux program's texts: the api_disabled box of a run
outside KiCad, in the language the locale variables or lumo.json choose, with
English where no catalogue serves."""
import shutil

import pytest

from harness.both_clients import API_DISABLED_LOCALES, catalogue_text, rows_for


def shown_text(result):
    """The one box of a run outside KiCad, as printed on stderr."""
    assert result.returncode == 1, result.stderr
    prefix = "Brivanel (error):\n"
    assert result.stderr.startswith(prefix) and result.stderr.endswith("\n"), result.stderr
    text = result.stderr[len(prefix):-1]
    assert result.results[-1] == text  # the run log holds the same report
    return text


ENGLISH = catalogue_text("en", "api_disabled")


def check_api_disabled_text(native, env, code):
    expected = catalogue_text(code, "api_disabled")
    if code != "en":
        assert expected != ENGLISH
    assert shown_text(native.run(env=env)) == expected


@pytest.mark.parametrize("locale, code, right_to_left", rows_for("native", API_DISABLED_LOCALES))
def test_api_disabled_box_follows_lang(native, locale, code, right_to_left):
    check_api_disabled_text(native, {"LANG": locale}, code)


@pytest.mark.parametrize("env, code", [
    ({"LANG": "sw_KE.UTF-8"}, "en"),                            # no catalogue for Swahili
    ({"LANG": "de_DE.UTF-8", "LC_ALL": "ko_KR.UTF-8"}, "kr"),   # LC_ALL overrides
    ({"LANG": "de_DE.UTF-8", "LC_MESSAGES": "zh_TW.UTF-8"}, "tw"),
])
def test_api_disabled_box_follows_the_locale_variables(native, env, code):
    check_api_disabled_text(native, env, code)


def test_lang_of_a_valid_configuration_overrides_the_locale(native):
    native.write_config('{\n  "stage_path": "/stage",\n  "lang": "DE"\n}\n')
    assert shown_text(native.run(env={"LANG": "ko_KR.UTF-8"})) == catalogue_text("de", "api_disabled")
    # A configuration that fails its checks does not choose the language.
    native.write_config('{\n  "stage_path": "stage",\n  "lang": "de"\n}\n')
    assert shown_text(native.run(env={"LANG": "ko_KR.UTF-8"})) == catalogue_text("kr", "api_disabled")


def test_unusable_catalogues_fall_back_to_english_then_to_the_key(native):
    i18n = native.bin / "i18n"
    (i18n / "lumo_de.txt").write_text("; nothing translated yet\n\n", encoding="utf-8")
    assert shown_text(native.run(env={"LANG": "de_DE.UTF-8"})) == ENGLISH
    shutil.rmtree(i18n)
    assert shown_text(native.run(env={"LANG": "de_DE.UTF-8"})) == "api_disabled"
