<?php
// Settings of the gateway script (index.php). No passwords here: every request logs in
// with the database user's own credentials. The environment variable
// ZELVARIN_SCRIPT_SETTINGS may name another file of this form. Kept as PHP so that the
// web server runs it (printing nothing) instead of serving its text.
return [
    // Database servers a client may name with server=: name => host or host:port
    // ("localhost" without a port uses the local socket; IPv6 addresses in brackets).
    'hosts' => [
        'localhost' => 'localhost',
        '127.0.0.1' => '127.0.0.1:3306',
    ],
    // The entry of 'hosts' used when a client sends an empty server=.
    'default' => 'localhost',
    // true: the data source is read-only; the script reports it and opens every database
    // session read-only.
    'readonly' => false,
    // Character set of database sessions that did not ask for utf=1.
    'charset' => 'latin1',
    // Directory of the script's session files; empty: "zelvarin" under PHP's session.save_path.
    'session_dir' => '',
    // Seconds a login may stay unused before its session is gone (the driver then logs in again).
    'session_lifetime' => 1440,
];
