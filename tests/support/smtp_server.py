#!/usr/bin/env python3
"""A mail server for tests (Debian's python3-aiosmtpd) on 127.0.0.1:PORT.

Usage: smtp_server.py PORT CERT KEY USER PASSWORD starttls|tls|plain

With starttls the server asks for STARTTLS before anything else; with tls it
speaks TLS from the start; either way it takes the login USER and PASSWORD
only over TLS. With plain it offers no TLS at all and takes the login in the
clear, as a server no client should trust. Prints "ready" once it listens, then each mail it
accepts as one JSON line: from, to, the message and whether TLS carried it.
Runs until it is killed.
"""

import json
import ssl
import sys
import threading

from aiosmtpd.controller import Controller
from aiosmtpd.smtp import AuthResult, LoginPassword


def main():
    port, cert, key, user, password, mode = sys.argv[1:7]

    class Handler:
        async def handle_DATA(self, server, session, envelope):
            print(json.dumps({
                "from": envelope.mail_from,
                "to": envelope.rcpt_tos,
                "message": envelope.content.decode("utf-8", "replace"),
                "tls": session.ssl is not None or mode == "tls",
            }), flush=True)
            return "250 OK"

    def authenticate(server, session, envelope, mechanism, auth_data):
        ok = (isinstance(auth_data, LoginPassword)
              and auth_data.login == user.encode()
              and auth_data.password == password.encode())
        return AuthResult(success=ok, handled=False)

    context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    context.load_cert_chain(cert, key)
    options = dict(hostname="127.0.0.1", port=int(port), authenticator=authenticate,
                   auth_required=True)
    if mode == "plain":
        controller = Controller(Handler(), auth_require_tls=False, **options)
    elif mode == "starttls":
        controller = Controller(Handler(), tls_context=context, require_starttls=True,
                                auth_require_tls=True, **options)
    else:
        # The connection is TLS from its start, which aiosmtpd's own check
        # for a login over TLS knows only from STARTTLS.
        controller = Controller(Handler(), ssl_context=context, auth_require_tls=False,
                                **options)
    controller.start()
    print("ready", flush=True)
    threading.Event().wait()


main()
