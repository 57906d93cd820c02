"""A PostgreSQL server of a test's own, in a temporary folder, started and
stopped by the test. The server runs as an unprivileged user (`nobody`
when the test runs as root, since the server refuses root), on a free TCP
port of 127.0.0.1 and a Unix socket in its folder.

    with PgServer() as pg:
        pg.url()          postgresql://quarn@127.0.0.1:PORT/quarn (trust)
        pg.stop("immediate"); pg.start()
"""
import glob
import os
import shutil
import socket
import subprocess
import tempfile
import time

USER = "quarn"
DATABASE = "quarn"


def server_bin(name):
    found = sorted(glob.glob("/usr/lib/postgresql/*/bin/" + name))
    if not found:
        raise SystemExit("no PostgreSQL server: scripts/setup --tests installs it (postgresql)")
    return found[-1]


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class PgServer:
    def __init__(self, tls=False, password=None, settings=()):
        self.folder = tempfile.mkdtemp(prefix="quarn-pg-")
        self.data = os.path.join(self.folder, "data")
        self.port = free_port()
        self.tls, self.password, self.extra = tls, password, list(settings)
        self.as_user = []
        if os.geteuid() == 0:
            self.as_user = ["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", "--"]
            os.chmod(self.folder, 0o755)
            shutil.chown(self.folder, "nobody", "nogroup")

    def __enter__(self):
        self.init()
        self.start()
        return self

    def __exit__(self, *exc):
        self.stop("immediate")
        shutil.rmtree(self.folder, ignore_errors=True)

    def run(self, *command, check=True):
        # In the server's own folder: the test's may be closed to the server's
        # user, and psql would say so in its output.
        return subprocess.run([*self.as_user, *command], stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                              check=check, cwd=self.folder)

    def init(self):
        pwfile = []
        if self.password:
            path = os.path.join(self.folder, "pw")
            with open(path, "w") as f:
                f.write(self.password + "\n")
            if self.as_user:
                shutil.chown(path, "nobody", "nogroup")
            pwfile = ["--pwfile", path]
        method = "scram-sha-256" if self.password else "trust"
        self.run(server_bin("initdb"), "-D", self.data, "-U", USER, "-A", method, "--no-sync", *pwfile)
        settings = ["listen_addresses = '127.0.0.1'", "port = %d" % self.port,
                    "unix_socket_directories = '%s'" % self.folder, "fsync = off", "max_connections = 200",
                    "shared_buffers = 16MB", *self.extra]
        if self.tls:
            settings += ["ssl = on", "ssl_cert_file = 'server.crt'", "ssl_key_file = 'server.key'"]
            self.make_certificate()
        with open(os.path.join(self.data, "postgresql.conf"), "a") as f:
            f.write("\n".join(settings) + "\n")
        # The test's own tools come in on the socket; TCP clients give the
        # password, and with TLS must use it.
        with open(os.path.join(self.data, "pg_hba.conf"), "w") as f:
            f.write("local all all trust\n%s all all 127.0.0.1/32 %s\n" % ("hostssl" if self.tls else "host", method))

    def make_certificate(self):
        crt, key = os.path.join(self.data, "server.crt"), os.path.join(self.data, "server.key")
        self.run("openssl", "req", "-new", "-x509", "-days", "2", "-nodes", "-subj", "/CN=127.0.0.1",
                 "-keyout", key, "-out", crt)
        os.chmod(key, 0o600)

    def start(self):
        # The server is the test's child, and goes (an immediate shutdown)
        # when the test does, even when the test is killed.
        with open(os.path.join(self.folder, "log"), "a") as log:
            self.server = subprocess.Popen(["setpriv", "--pdeathsig", "SIGQUIT", *(self.as_user[1:] or ["--"]),
                                            server_bin("postgres"), "-D", self.data], stdout=log, stderr=log,
                                           cwd=self.folder)
        deadline = time.monotonic() + 30
        while self.run(server_bin("pg_isready"), "-h", self.folder, "-p", str(self.port), check=False).returncode:
            if time.monotonic() > deadline or self.server.poll() is not None:
                raise SystemExit("the PostgreSQL server did not start: " + open(os.path.join(self.folder, "log")).read())
            time.sleep(0.05)
        if not getattr(self, "created", False):
            self.run(server_bin("createdb"), "-h", self.folder, "-p", str(self.port), "-U", USER, DATABASE)
            self.created = True

    def stop(self, mode="fast"):
        self.run(server_bin("pg_ctl"), "-D", self.data, "-m", mode, "-w", "stop", check=False)
        self.server.wait()

    def url(self, port=None, **query):
        auth = USER + (":" + self.password if self.password and query.pop("with_password", True) else "")
        params = "&".join("%s=%s" % kv for kv in query.items())
        return "postgresql://%s@127.0.0.1:%d/%s%s" % (auth, port or self.port, DATABASE, "?" + params if params else "")

    def odbc_url(self, password=None):
        """The queue's URL through ODBC and Debian's PostgreSQL driver (odbc-postgresql)."""
        pwd = "Pwd=%s;" % password if password else ""
        return "odbc:Driver={PostgreSQL Unicode};Server=127.0.0.1;Port=%d;Database=%s;Uid=%s;%s" % (
            self.port, DATABASE, USER, pwd)

    def sql(self, statement):
        """Runs a statement through psql on the server's socket; its output, unaligned."""
        psql = server_bin("psql") if glob.glob("/usr/lib/postgresql/*/bin/psql") else "psql"
        result = self.run(psql, "-h", self.folder, "-p", str(self.port), "-U", USER, "-d", DATABASE, "-At",
                          "-v", "ON_ERROR_STOP=1", "-c", statement, check=False)
        if result.returncode != 0:
            raise AssertionError("psql: %s: %s" % (statement, result.stdout))
        return result.stdout.strip()


def main():
    """pg_server.py [--odbc] COMMAND...: runs COMMAND with QUARN_TEST_QUEUE_URL
    naming a server started for it (through ODBC with --odbc), and stops the
    server after."""
    import sys
    odbc = sys.argv[1] == "--odbc"
    command = sys.argv[2:] if odbc else sys.argv[1:]
    with PgServer() as pg:
        url = pg.odbc_url() if odbc else pg.url()
        result = subprocess.run(command, env={**os.environ, "QUARN_TEST_QUEUE_URL": url})
    sys.exit(result.returncode)


if __name__ == "__main__":
    main()
