# Tables travel to worker processes and back: a Dask cluster of processes
# converts pages and gives the same tables as a local run.
import os

import pytest

import cellsift

distributed = pytest.importorskip("distributed")


def test_client_map_on_a_local_cluster(tmp_path):
    paths = []
    for i in range(8):
        path = tmp_path / ("page%d.html" % i)
        path.write_bytes(b"<table><tr><td>page %d</td><td>&eacute;<table><tr><td>in</td></tr></table></td></tr></table>" % i)
        paths.append(str(path))
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True, dashboard_address=None,
                                  worker_dashboard_address=None) as cluster, distributed.Client(cluster) as client:
        remote = client.gather(client.map(cellsift.tables, paths))
        pids = set(client.run(os.getpid).values())
    assert os.getpid() not in pids
    assert remote == [cellsift.tables(p) for p in paths]
    assert remote[3][0].rows == [["page 3", "\xe9<%s>" % paths[3].replace(".html", ".t01")]]
    assert remote[3][0].nested[(0, 1)] == remote[3][1]
