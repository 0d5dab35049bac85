# The pass's messages over long streams: each shown as Python shows a
# warning, once for its place, without the caller's module keeping every
# one for good.
import warnings

import pytest

import cellsift

STRAY = b"<table><tr><td>x</td></tr></table></table>"


def shown(call, action="default"):
    """What call() warns of, under the filter action, as they would be shown."""
    seen = []
    with warnings.catch_warnings():
        warnings.simplefilter(action)
        warnings.showwarning = lambda message, category, filename, lineno, *rest: seen.append(
            (str(message), category, filename, lineno))
        call()
    return seen


@pytest.mark.parametrize("how", [cellsift.tables, lambda s: list(cellsift.iter_tables(s))],
                         ids=["tables", "iter_tables"])
def test_each_message_once_for_its_place_and_none_kept_by_the_caller(how):
    globals().pop("__warningregistry__", None)
    page = STRAY * 3000 + b"<table>" * 10 + b"</table>" * 10 + b"<table>" * 10 + b"</table>" * 10
    seen = shown(lambda: how(page))
    texts = [m for m, _, _, _ in seen]
    # Every stray end tag names its own table, and the depth message, given
    # twice, is shown once.
    assert texts[:3000] == ["error: unmatched table end tag (previous: .t%02d)" % i for i in range(3000)]
    assert texts[3000:] == ["error: nesting depth exceeds 8 - ignored."]
    assert {(c, f) for _, c, f, _ in seen} == {(cellsift.TableWarning, __file__)}
    # The warnings module keeps what it has shown in the caller's module,
    # for good: a stream of messages would grow that without end.
    assert len(globals().get("__warningregistry__", {})) <= 1
    # Another call shows its own messages again.
    assert len(shown(lambda: how(STRAY))) == 1


def test_filters_still_decide():
    assert shown(lambda: cellsift.tables(STRAY * 3), "ignore") == []
    assert len(shown(lambda: cellsift.tables((b"<table>" * 10 + b"</table>" * 10) * 2), "always")) == 2
    with warnings.catch_warnings():
        warnings.simplefilter("error", cellsift.TableWarning)
        with pytest.raises(cellsift.TableWarning, match="unmatched"):
            cellsift.tables(STRAY)


def test_a_message_from_no_python_caller():
    import _thread
    import time

    # A thread that runs the generator's own next, with no Python frame
    # above it.
    found = cellsift.iter_tables(STRAY)
    with warnings.catch_warnings(record=True) as seen:
        warnings.simplefilter("always")
        _thread.start_new_thread(list, (found,))
        for _ in range(500):
            if found.gi_frame is None:
                break
            time.sleep(0.01)
    assert [str(w.message) for w in seen] == ["error: unmatched table end tag (previous: .t00)"]
