<?php
// Gateway between the ZELVARIN ODBC driver and a MySQL or MariaDB server.
//
// Requests, by form POST (qry and table also by GET), cmd first:
//   cmd=connect&user=U&pwd=P&server=S&db=D&maxmem=N[&utf=1]  log in; reply: the catalog
//   cmd=reconnect&user=U&pwd=P&server=S&db=D&maxmem=N        log in again; reply: a short object
//   cmd=qry[&rid=R][&db=D][&utf=1][&mode=M]&qry=SQL          run one statement
//   cmd=table&db=D&table=T[&utf=1]                           the catalog entry of one table
//   cmd=tablelist[&db=D][&full=1][&utf=1]                    the tables of the databases as they are now
//   cmd=cancel&rid=R                                         stop the statement of qry R
// Every reply the script writes carries the header "X-Zelvarin-Script: 1", so that the driver can
// tell it from a page of a gateway or proxy.
//
// Request ids: a qry with rid=R (a number the driver gives each request of a login) runs only the
// first time R arrives in the session; a repeat (a client that sent it again on a fresh connection
// after the first one closed) is answered "already received" and runs nothing. The session
// remembers the database thread each such statement runs on, and cancel kills the statement still
// running there (KILL QUERY, in the same login); a cancel that comes before its qry keeps that qry
// from running. Its reply: {"CANCEL":"stopped"} (the kill was sent), "ended" (the statement was
// no longer running), "before" (it had not started).
// A qry reply is {"RESULTSET":[[descriptions],{row},...]} or {"AFFECTED":n}. A result reply
// goes out whole, as its rows are read: the statement runs once, and the script holds at most
// one row and a piece of the reply (64 KB, or maxmem bytes when that is less; 0 means no budget).
// A table reply is {"DATABASE":D,"TABLES":[...]}: the connect reply's entries of database D for the
// tables named T in any ASCII letter case, none when there is no such table. A table list reply
// is {"DATABASES":[...]} for every database (or those named D in any ASCII letter case), in the
// connect reply's order, each table with its name, kind and comment, or with full=1 the connect
// reply's entries.
// Any reply that is not a JSON object is an error text.
//
// Login state: a PHP session holds the user, the server name, the database, the budget and the
// password, encrypted with a key that is never stored: one cookie carries the session's id and
// that key (some proxies pass on only the first cookie of a reply), marked Secure over https. A
// qry without that state, or with a session idle past the settings' lifetime, is answered
// "timeout": nothing ran, and the driver sends reconnect and repeats the statement. A database
// connection that drops while the statement runs is an error text that says the statement may or
// may not have completed; it is never "timeout", so the statement is not repeated. Each request
// opens its own database connection; connect reads the catalog over up to four of the same login
// at once (fewer when the server allows no more).
//
// Sessions: files of their own directory (a "zelvarin" directory under PHP's session.save_path
// unless the settings name one), removed at every login once idle past the lifetime. Where the
// host fixes session.save_path, they stay in the host's directory and only the script's own
// sessions are ever removed (when replaced or found expired). The driver sends nothing at
// disconnect, so a session ends when it is replaced (reconnect), found expired, or collected.
//
// A form larger than PHP's post_max_size arrives empty; the script says so instead of reading it
// as a request without a command.
//
// Read-only (settings): qry runs only statements that read (zv_readonly_refusal) and run no stored
// function (zv_readonly_object_refusal); any other is refused before it reaches the database,
// whose sessions are read-only transactions as well.
//
// server= must name an entry of the settings' hosts. db= of connect selects the session's
// database; db= of qry selects a database for that statement only.
//
// SQL mode: mode=M of qry runs the statement with sql_mode M (the mode the connect reply
// announced, which the client's literals are written for), whatever the server's global mode is
// now; without mode= the session keeps the server's mode.
//
// Character set: utf=1 on connect, reconnect or qry makes the session use utf8mb4 from then on (the driver
// sends some requests, such as grouped inserts and reconnect, without utf); otherwise database
// connections use the settings' character set.

declare(strict_types=1);

require __DIR__ . '/json.php';

const ZV_VERSION = '1.0';
const ZV_SESSION_COOKIE = 'ZELVARINSESSION';
// Idle seconds after which a session is gone, unless the settings say otherwise.
const ZV_SESSION_LIFETIME = 1440;
// A session's last-use time is written again only when it is older than this.
const ZV_SESSION_TOUCH = 60;
// Errors that mean the database connection is gone.
const ZV_GONE_ERRORS = [1927, 2006, 2013, 2055, 4031];
// Opens the error text of a database connection lost while a statement ran.
const ZV_LOST_TEXT = 'The connection to the database was lost while the statement ran; '
    . 'it may or may not have completed: ';
// Request ids a session remembers (the latest ones).
const ZV_REQUEST_IDS = 32;

final class ZvTimeout extends Exception {}
final class ZvRefused extends Exception {}

ini_set('display_errors', '0');
ini_set('log_errors', '1');
error_reporting(E_ALL);
mysqli_report(MYSQLI_REPORT_ERROR | MYSQLI_REPORT_STRICT);

function zv_reply_headers(string $type): void
{
    header('Content-Type: ' . $type);
    header('Cache-Control: no-store');
    header('X-Content-Type-Options: nosniff');
    header('X-Zelvarin-Script: 1');
}

function zv_reply(string $body, string $type): never
{
    zv_reply_parts([$body], $type);
}

// A reply written in parts, so that a large one is not copied into one string first.
function zv_reply_parts(array $parts, string $type): never
{
    zv_reply_headers($type);
    // Small parts go out together.
    $out = '';
    foreach ($parts as $part) {
        $out .= $part;
        if (strlen($out) >= 65536) {
            echo $out;
            $out = '';
        }
    }
    echo $out;
    exit;
}

// Error texts never hold the word "timeout", which would make the driver reconnect and resend.
function zv_reply_error(string $text): never
{
    zv_reply(str_replace('timeout', 'time-out', $text), 'text/plain');
}

function zv_db_error(mysqli_sql_exception $e): string
{
    return sprintf('Error %d (%s): %s', $e->getCode(), $e->getSqlState(), $e->getMessage());
}

function zv_param(string $name): string
{
    $v = $_POST[$name] ?? $_GET[$name] ?? '';
    return is_string($v) ? $v : '';
}

function zv_settings(): array
{
    static $settings = null;
    if ($settings !== null) {
        return $settings;
    }
    $file = getenv('ZELVARIN_SCRIPT_SETTINGS');
    if ($file === false || $file === '') {
        $file = __DIR__ . '/settings.php';
    }
    $s = is_readable($file) ? include $file : null;
    if (!is_array($s) || !isset($s['hosts']) || !is_array($s['hosts'])) {
        throw new ZvRefused('Server settings cannot be read');
    }
    $charset = (string) ($s['charset'] ?? 'latin1');
    if (!preg_match('/^[A-Za-z0-9_]+$/', $charset)) {
        throw new ZvRefused('Server settings name an invalid character set');
    }
    $settings = [
        'hosts' => $s['hosts'],
        'default' => (string) ($s['default'] ?? array_key_first($s['hosts'])),
        'readonly' => !empty($s['readonly']),
        'charset' => $charset,
        'session_dir' => (string) ($s['session_dir'] ?? ''),
        'session_lifetime' => max(1, (int) ($s['session_lifetime'] ?? ZV_SESSION_LIFETIME)),
    ];
    return $settings;
}

// [host, port or null] of a server name the client sent.
function zv_resolve_server(string $name): array
{
    $s = zv_settings();
    if ($name === '') {
        $name = $s['default'];
    }
    if (!array_key_exists($name, $s['hosts'])) {
        throw new ZvRefused("Login failed: unknown database server '$name'");
    }
    $target = (string) $s['hosts'][$name];
    if (preg_match('/^\[([^\]]+)\](?::(\d+))?$/', $target, $m)) {
        return [$m[1], isset($m[2]) ? (int) $m[2] : null];
    }
    if (preg_match('/^([^:]+):(\d+)$/', $target, $m)) {
        return [$m[1], (int) $m[2]];
    }
    return [$target, null];
}

function zv_charset(bool $utf): string
{
    return $utf ? 'utf8mb4' : zv_settings()['charset'];
}

// A string literal of the connection's character set.
function zv_quote_text(mysqli $m, string $text): string
{
    return "'" . $m->real_escape_string($text) . "'";
}

function zv_quote_ident(string $name): string
{
    return '`' . str_replace('`', '``', $name) . '`';
}

// The sql_mode a qry asks for, or null when it asks for none.
function zv_requested_mode(): ?string
{
    if (!isset($_POST['mode']) && !isset($_GET['mode'])) {
        return null;
    }
    $mode = zv_param('mode');
    if (!preg_match('/^[A-Za-z0-9_,]*$/', $mode)) {
        throw new ZvRefused('Invalid SQL mode');
    }
    return $mode;
}

function zv_open(string $server, string $user, string $pwd, bool $utf, ?string $mode = null): mysqli
{
    [$host, $port] = zv_resolve_server($server);
    $m = mysqli_init();
    $m->options(MYSQLI_OPT_CONNECT_TIMEOUT, 10);
    if ($mode !== null) {
        $m->options(MYSQLI_INIT_COMMAND, "SET SESSION sql_mode = '" . $mode . "'");
    }
    $m->real_connect($host, $user, $pwd, null, $port);
    $m->set_charset(zv_charset($utf));
    if (zv_settings()['readonly']) {
        $m->query('SET SESSION TRANSACTION READ ONLY');
    }
    return $m;
}

function zv_is_https(): bool
{
    $https = (string) ($_SERVER['HTTPS'] ?? '');
    return $https !== '' && strtolower($https) !== 'off';
}

// Bytes of a php.ini size ("8M").
function zv_ini_bytes(string $value): int
{
    $value = trim($value);
    if (function_exists('ini_parse_quantity')) {
        return (int) @ini_parse_quantity($value);
    }
    $n = (int) $value;
    $unit = strtolower(substr($value, -1));
    return match ($unit) { 'g' => $n << 30, 'm' => $n << 20, 'k' => $n << 10, default => $n };
}

// A POST beyond post_max_size reaches the script with an empty form.
function zv_check_request_size(): void
{
    if (($_SERVER['REQUEST_METHOD'] ?? '') !== 'POST') {
        return;
    }
    $length = (int) ($_SERVER['CONTENT_LENGTH'] ?? 0);
    $limit = zv_ini_bytes((string) ini_get('post_max_size'));
    if ($limit > 0 && $length > $limit) {
        throw new ZvRefused(sprintf('Request too large for the script: %d bytes, more than PHP\'s post_max_size (%s)',
            $length, ini_get('post_max_size')));
    }
}

// A password never travels in a URL, which access logs keep: logins, and any request that names a
// password, are accepted only as POST forms that carry it in the body.
function zv_check_password_method(string $cmd): void
{
    $login = $cmd === 'connect' || $cmd === 'reconnect';
    if (isset($_GET['pwd']) || ($login && ($_SERVER['REQUEST_METHOD'] ?? '') !== 'POST')) {
        throw new ZvRefused('Login refused: a password is accepted only in the body of a POST request, '
            . 'never in the URL');
    }
}

// Whether sessions are files of the script's own directory: "zelvarin" under PHP's
// session.save_path, or the settings' session_dir. A host that fixes session.save_path
// (php_admin_value) makes PHP ignore the script's own path without a word: the sessions then stay
// in the host's directory beside other applications' and the script collects nothing there; a
// session_dir of the settings is refused, since it cannot take effect.
function zv_session_own_dir(): bool
{
    static $own = null;
    if ($own !== null) {
        return $own;
    }
    $own = false;
    if (ini_get('session.save_handler') !== 'files') {
        return false;
    }
    $named = zv_settings()['session_dir'];
    $dir = $named;
    if ($dir === '') {
        // save_path may read "N;MODE;/path".
        $base = (string) ini_get('session.save_path');
        $base = substr($base, (int) strrpos(';' . $base, ';'));
        $dir = rtrim($base !== '' ? $base : sys_get_temp_dir(), '/') . '/zelvarin';
    }
    $access = (int) (ini_get_all('session')['session.save_path']['access'] ?? INI_ALL);
    if (($access & INI_USER) !== 0) {
        if (!is_dir($dir) && !@mkdir($dir, 0700) && !is_dir($dir)) {
            throw new ZvRefused('The session directory cannot be created');
        }
        session_save_path($dir);
    }
    if (session_save_path() === $dir) {
        return $own = true;
    }
    if ($named !== '') {
        error_log("gateway: PHP keeps session.save_path at '" . session_save_path() . "' (fixed by the host): "
            . "the settings' session_dir '$dir' cannot take effect");
        throw new ZvRefused("The settings' session_dir cannot take effect: the web server fixes PHP's "
            . 'session.save_path (see its error log)');
    }
    return false;
}

function zv_session_start(?string $id = null): void
{
    ini_set('session.use_strict_mode', '1');
    ini_set('session.use_cookies', '0');
    ini_set('session.use_only_cookies', '1');
    ini_set('session.use_trans_sid', '0');
    ini_set('session.cache_limiter', '');
    if (zv_session_own_dir() || ini_get('session.save_handler') !== 'files') {
        ini_set('session.gc_maxlifetime', (string) zv_settings()['session_lifetime']);
    } else {
        // No collection over a directory that other applications share.
        ini_set('session.gc_probability', '0');
    }
    session_name(ZV_SESSION_COOKIE);
    if ($id !== null) {
        session_id($id);
    }
    session_start();
}

// The one cookie: session id and key, "<id>.<key in hex>".
function zv_send_cookie(string $value): void
{
    setcookie(ZV_SESSION_COOKIE, $value, [
        'path' => '/',
        'secure' => zv_is_https(),
        'httponly' => true,
        'samesite' => 'Strict',
    ]);
}

// [session id, key] from the request's cookie, or null.
function zv_cookie_parts(): ?array
{
    $value = $_COOKIE[ZV_SESSION_COOKIE] ?? null;
    if (!is_string($value) || !preg_match('/^([A-Za-z0-9,-]{22,256})\.([0-9a-f]{64})$/D', $value, $m)) {
        return null;
    }
    return [$m[1], hex2bin($m[2])];
}

// Whether $login is the login state the script stores (another application's session may use
// the key "login" as well).
function zv_is_login(mixed $login): bool
{
    return is_array($login) && isset($login['user'], $login['last'], $login['nonce'], $login['pwd']);
}

// Login state of this request's session, or null when it is gone. With $keep the session stays
// open (the caller closes it) when the login is there. A session that expired while statement
// $rid ran (one longer than the lifetime) answers its repeat "already received", never "timeout",
// on which the driver would log in again and send the statement once more.
function zv_session_login(bool $keep = false, string $rid = ''): ?array
{
    $parts = zv_cookie_parts();
    if ($parts === null) {
        return null;
    }
    [$id, $key] = $parts;
    zv_session_start($id);
    $login = $_SESSION['login'] ?? null;
    $lifetime = zv_settings()['session_lifetime'];
    if (session_id() === $id && !zv_is_login($login)) {
        // Not one of the script's sessions (another application's, in a shared directory).
        session_abort();
        return null;
    }
    if (session_id() !== $id || time() - (int) ($login['last'] ?? 0) > $lifetime) {
        // Unknown, expired or idle too long: drop it (and the empty one strict mode made).
        $seen = session_id() === $id && $rid !== '' ? $_SESSION['rids']['r' . $rid] ?? null : null;
        session_destroy();
        if ($seen !== null) {
            zv_reply_error($seen === 'cancelled' ? 'The statement was cancelled before it ran' : 'already received');
        }
        return null;
    }
    $pwd = sodium_crypto_secretbox_open(hex2bin($login['pwd']), hex2bin($login['nonce']), $key);
    sodium_memzero($key);
    if ($pwd === false) {
        session_write_close();
        return null;
    }
    $changed = false;
    if (zv_param('utf') === '1' && !$login['utf']) {
        $login['utf'] = true;
        $changed = true;
    }
    if (time() - (int) $login['last'] > min(ZV_SESSION_TOUCH, intdiv($lifetime, 4))) {
        $login['last'] = time();
        $changed = true;
    }
    if ($changed) {
        $_SESSION['login'] = $login;
    }
    if (!$keep) {
        session_write_close();
    }
    $login['pwd'] = $pwd;
    return $login;
}

// The request id of this request ("" when none came).
function zv_request_id(): string
{
    $rid = zv_param('rid');
    if ($rid !== '' && !preg_match('/^[0-9]{1,20}$/D', $rid)) {
        throw new ZvRefused('Bad request id');
    }
    return $rid;
}

// Notes in the open session what is known of request $rid: 0 received, a thread id running,
// 'cancelled' stopped before it came.
function zv_note_request(string $rid, int|string $state): void
{
    $ids = $_SESSION['rids'] ?? [];
    unset($ids['r' . $rid]);
    $ids['r' . $rid] = $state;
    $_SESSION['rids'] = array_slice($ids, -ZV_REQUEST_IDS, null, true);
}

function zv_session_store(string $user, string $pwd, string $server, string $db, int $maxmem, bool $utf): void
{
    $key = random_bytes(SODIUM_CRYPTO_SECRETBOX_KEYBYTES);
    $nonce = random_bytes(SODIUM_CRYPTO_SECRETBOX_NONCEBYTES);
    // A reconnect replaces the session it came with; its file goes.
    session_regenerate_id(true);
    $_SESSION['login'] = [
        'user' => $user,
        'server' => $server,
        'db' => $db,
        'maxmem' => $maxmem,
        'utf' => $utf,
        'last' => time(),
        'nonce' => bin2hex($nonce),
        'pwd' => bin2hex(sodium_crypto_secretbox($pwd, $nonce, $key)),
    ];
    $id = session_id();
    // Sessions idle past the lifetime go, whether or not the host cleans the directory; never in
    // a directory the script does not own.
    if (zv_session_own_dir()) {
        session_gc();
    } elseif (ini_get('session.save_handler') === 'files') {
        error_log("gateway: PHP keeps session.save_path at '" . session_save_path() . "' (fixed by the host): "
            . 'sessions stay there, and removing idle ones is left to the host');
    }
    session_write_close();
    zv_send_cookie($id . '.' . bin2hex($key));
    sodium_memzero($key);
}

// The scalar members that open the connect and reconnect replies.
function zv_reply_head(mysqli $m): string
{
    return '"VERSION":' . zv_json_string(ZV_VERSION)
        . ',"FILENAME":' . zv_json_string(basename(__FILE__))
        . ',"DBTYPE":"MySQL"'
        . ',"READONLY":' . (zv_settings()['readonly'] ? '1' : '0')
        . ',"CHARSET":' . zv_json_string($m->character_set_name());
}

function zv_objects(mysqli $m, string $sql): string
{
    $r = $m->query($sql);
    $parts = [];
    while (($row = $r->fetch_assoc()) !== null) {
        $parts[] = zv_json_object($row);
    }
    $r->free();
    return '[' . implode(',', $parts) . ']';
}

// Same as zv_objects, but a statement the server refuses (a broken view, a privilege
// revoked meanwhile) gives an empty list instead of failing the whole catalog.
function zv_objects_or_empty(mysqli $m, string $sql): string
{
    try {
        return zv_objects($m, $sql);
    } catch (mysqli_sql_exception $e) {
        if (in_array($e->getCode(), ZV_GONE_ERRORS, true)) {
            throw $e;
        }
        return '[]';
    }
}

// Kind of each table of a database by name (BASE TABLE, VIEW, SYSTEM VIEW, SEQUENCE): a broken
// view's status row carries the server's error text where a view's says VIEW.
function zv_table_kinds(mysqli $m, string $qdb): array
{
    $kinds = [];
    try {
        $r = $m->query("SHOW FULL TABLES FROM $qdb");
        while (($row = $r->fetch_row()) !== null) {
            $kinds[(string) $row[0]] = (string) $row[1];
        }
        $r->free();
    } catch (mysqli_sql_exception $e) {
        if (in_array($e->getCode(), ZV_GONE_ERRORS, true)) {
            throw $e;
        }
    }
    return $kinds;
}

// One object of text members: PHP's encoder where the texts are UTF-8, json.php's writer otherwise.
function zv_members_text(array $row): string
{
    $text = json_encode($row, ZV_JSON_FLAGS & ~JSON_FORCE_OBJECT);
    if ($text === false || $text[0] !== '{') {
        return zv_json_object($row);
    }
    return zv_dialect_text($text);
}

// What SHOW FULL COLUMNS says as Default, from information_schema's COLUMN_DEFAULT in the form
// MariaDB 10.2.7 and later write it: a string quoted with its quotes doubled and \0 \n \r \\
// escaped (unquoted for SHOW unless the column is a text or blob), NULL for a default of NULL,
// an expression or a number bare.
function zv_show_default(?string $default, bool $unquote): ?string
{
    if ($default === null || $default === 'NULL') {
        return null;
    }
    $n = strlen($default);
    if ($unquote && $n >= 2 && $default[0] === "'" && $default[$n - 1] === "'") {
        return strtr(substr($default, 1, -1), ["''" => "'", '\\\\' => '\\', '\\0' => "\0", '\\n' => "\n", '\\r' => "\r"]);
    }
    return $default;
}

// The condition that narrows an information_schema statement to one table (exact name), or none.
function zv_table_condition(mysqli $m, ?string $table): string
{
    return $table === null ? '' : ' AND TABLE_NAME = ' . zv_quote_text($m, $table);
}

// A LIKE pattern that matches the text alone.
function zv_like_exact(string $text): string
{
    return addcslashes($text, '\\%_');
}

// The status rows of a database's tables (SHOW TABLE STATUS), or of the table of that exact name;
// none when the server refuses the statement.
function zv_table_status(mysqli $m, string $qdb, ?string $table = null): array
{
    $status = [];
    try {
        $r = $m->query("SHOW TABLE STATUS FROM $qdb"
            . ($table === null ? '' : ' LIKE ' . zv_quote_text($m, zv_like_exact($table))));
        while (($row = $r->fetch_assoc()) !== null) {
            if ($table === null || (string) $row['Name'] === $table) {
                $status[] = $row;
            }
        }
        $r->free();
    } catch (mysqli_sql_exception $e) {
        if (in_array($e->getCode(), ZV_GONE_ERRORS, true)) {
            throw $e;
        }
        $status = [];
    }
    return $status;
}

// The start of a table's entry of the connect reply: its status members and its kind.
function zv_entry_head(array $row, ?string $kind): string
{
    return substr(zv_members_text($row), 0, -1)
        . ($kind === null ? '' : ',"TABLE_TYPE":' . zv_json_string($kind)) . ',"COLUMNS":';
}

// One table's entry of the connect reply, in parts to be written in order (not joined, so that the
// column lists are not copied again): its head (zv_entry_head), and the list texts of its columns
// and indexes (null where a reader was refused: then the table's own SHOW statement).
function zv_table_entry(mysqli $m, string $qdb, string $name, string $head, ?string $columns, ?string $indexes): array
{
    $qt = static fn (): string => $qdb . '.' . zv_quote_ident($name);
    return [$head,
        $columns ?? zv_objects_or_empty($m, 'SHOW FULL COLUMNS FROM ' . $qt()),
        ',"INDEX":', $indexes ?? zv_objects_or_empty($m, 'SHOW INDEX FROM ' . $qt()), '}'];
}

// The statement that lists the columns of every table of a database (the server lists a table's
// columns together and in their order, as SHOW FULL COLUMNS does); $where narrows it further.
function zv_columns_sql(mysqli $m, string $db, string $where = ''): string
{
    // A literal, not a parameter: only then does the server open the tables of that database alone.
    return 'SELECT TABLE_NAME, COLUMN_NAME, COLUMN_TYPE, COLLATION_NAME, IS_NULLABLE, COLUMN_KEY,'
        . ' COLUMN_DEFAULT, EXTRA, PRIVILEGES, COLUMN_COMMENT, DATA_TYPE'
        . ' FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = ' . zv_quote_text($m, $db) . $where;
}

// The columns of a result of zv_columns_sql as SHOW FULL COLUMNS writes them, each with COLUMN_DEF
// as ODBC writes a default: a string in single quotes, a number or an expression bare, the word
// NULL for a default of NULL, and null for a column without a default. [table => [members]].
function zv_column_rows(mysqli $m, mysqli_result $r): array
{
    // MariaDB 10.2.7 and later write COLUMN_DEFAULT in the ODBC form already.
    $quoted = zv_server_objects($m);
    $numeric = ['tinyint', 'smallint', 'mediumint', 'int', 'bigint', 'decimal', 'float', 'double', 'bit', 'year'];
    $unquote = [];
    $columns = [];
    foreach ($r->fetch_all(MYSQLI_NUM) as [$table, $column, $type, $collation, $nullable, $key, $default, $extra,
        $privileges, $comment, $dataType]) {
        if ($quoted) {
            $def = $default;
            // A text or blob column's default is an expression: SHOW writes it quoted too.
            if ($default !== null) {
                $default = zv_show_default($default, $unquote[$dataType]
                    ??= !preg_match('/(text|blob|json)$/i', (string) $dataType));
            }
        } elseif ($default === null) {
            $def = $nullable === 'YES' ? 'NULL' : null;
        } elseif (!in_array(strtolower((string) $dataType), $numeric, true)
            && stripos((string) $extra, 'DEFAULT_GENERATED') === false
            && !preg_match('/^current_timestamp(\(\d*\))?$/i', $default)) {
            $def = "'" . str_replace("'", "''", $default) . "'";
        } else {
            $def = $default;
        }
        $columns[$table][] = [
            'Field' => $column, 'Type' => $type, 'Collation' => $collation, 'Null' => $nullable,
            'Key' => $key, 'Default' => $default, 'Extra' => $extra, 'Privileges' => $privileges,
            'Comment' => $comment, 'COLUMN_DEF' => $def,
        ];
    }
    return $columns;
}

// The rows of one statement as lists by table, [table => list text], grouped by $rows; null when
// the server refuses the statement.
function zv_table_lists(mysqli $m, string $sql, callable $rows): ?array
{
    try {
        $r = $m->query($sql);
    } catch (mysqli_sql_exception $e) {
        if (in_array($e->getCode(), ZV_GONE_ERRORS, true)) {
            throw $e;
        }
        return null;
    }
    $lists = array_map('zv_members_list', $rows($r));
    $r->free();
    return $lists;
}

// The columns of every table of a database (or of the table of that exact name) from one
// statement, as zv_column_rows gives them: [table => list text]; null when the server refuses it.
function zv_database_columns(mysqli $m, string $db, ?string $table = null): ?array
{
    return zv_table_lists($m, zv_columns_sql($m, $db, zv_table_condition($m, $table)),
        static fn (mysqli_result $r): array => zv_column_rows($m, $r));
}

// The members SHOW INDEX writes, [name => information_schema.STATISTICS column], in its order.
function zv_index_members(mysqli $m): array
{
    $members = ['Table' => 'TABLE_NAME', 'Non_unique' => 'NON_UNIQUE', 'Key_name' => 'INDEX_NAME',
        'Seq_in_index' => 'SEQ_IN_INDEX', 'Column_name' => 'COLUMN_NAME', 'Collation' => 'COLLATION',
        'Cardinality' => 'CARDINALITY', 'Sub_part' => 'SUB_PART', 'Packed' => 'PACKED', 'Null' => 'NULLABLE',
        'Index_type' => 'INDEX_TYPE', 'Comment' => 'COMMENT', 'Index_comment' => 'INDEX_COMMENT'];
    $mariadb = stripos($m->server_info, 'MariaDB') !== false;
    if ($mariadb && $m->server_version >= 100600) {
        $members['Ignored'] = 'IGNORED';
    } elseif (!$mariadb && $m->server_version >= 80013) {
        $members += ['Visible' => 'IS_VISIBLE', 'Expression' => 'EXPRESSION'];
    }
    return $members;
}

// The statement that lists the indexes of every table of a database as SHOW INDEX writes them;
// $where narrows it further.
function zv_indexes_sql(mysqli $m, string $db, string $where = ''): string
{
    $select = [];
    foreach (zv_index_members($m) as $name => $column) {
        $select[] = "$column AS `$name`";
    }
    return 'SELECT ' . implode(', ', $select)
        . ' FROM information_schema.STATISTICS WHERE TABLE_SCHEMA = ' . zv_quote_text($m, $db) . $where;
}

// The indexes of a result of zv_indexes_sql: [table => [members]].
function zv_index_rows(mysqli_result $r): array
{
    $indexes = [];
    while (($row = $r->fetch_assoc()) !== null) {
        $indexes[$row['Table']][] = $row;
    }
    return $indexes;
}

// The indexes of every table of a database (or of the table of that exact name) from one
// statement, as SHOW INDEX writes them: [table => list text]; null when the server refuses it.
function zv_database_indexes(mysqli $m, string $db, ?string $table = null): ?array
{
    return zv_table_lists($m, zv_indexes_sql($m, $db, zv_table_condition($m, $table)), 'zv_index_rows');
}

// A list of objects of text members, as zv_members_text writes each.
function zv_members_list(array $rows): string
{
    $text = json_encode($rows, ZV_JSON_FLAGS & ~JSON_FORCE_OBJECT);
    if ($text === false || $text[0] !== '[') {
        return '[' . implode(',', array_map('zv_members_text', $rows)) . ']';
    }
    return zv_dialect_text($text);
}

// Whether the server writes the catalog's column and index objects itself (MariaDB 10.2.7 and
// later: JSON_QUOTE, and COLUMN_DEFAULT in the ODBC form): the script then loops over no row of them.
function zv_server_objects(mysqli $m): bool
{
    return stripos($m->server_info, 'MariaDB') !== false && $m->server_version >= 100207;
}

// SQL that writes one member of an object, a text or a bare null, after the opening or a comma.
function zv_object_member(string $name, string $value, bool $first = false): string
{
    return "'" . ($first ? '{' : ',') . '"' . $name . "\":', IFNULL(JSON_QUOTE($value), 'null')";
}

// What zv_columns_sql and zv_column_rows give, written by the server: rows of the table name and
// one column's object. Where unquoting a default for Default takes more than undoubling quotes (a
// backslash escape), the object is NULL and the script reads that table's columns itself.
function zv_column_objects_sql(mysqli $m, string $db, string $where = ''): string
{
    $default = "CASE WHEN COLUMN_DEFAULT IS NULL OR COLUMN_DEFAULT = BINARY 'NULL' THEN 'null'"
        . " WHEN DATA_TYPE REGEXP '(text|blob|json)\$' OR CHAR_LENGTH(COLUMN_DEFAULT) < 2"
        . " OR LEFT(COLUMN_DEFAULT, 1) <> '''' OR RIGHT(COLUMN_DEFAULT, 1) <> ''''"
        . " THEN JSON_QUOTE(COLUMN_DEFAULT)"
        . " WHEN LOCATE(CHAR(92), COLUMN_DEFAULT) = 0"
        . " THEN JSON_QUOTE(REPLACE(SUBSTRING(COLUMN_DEFAULT, 2, CHAR_LENGTH(COLUMN_DEFAULT) - 2), '''''', ''''))"
        . ' END';
    return 'SELECT TABLE_NAME, CONCAT(' . implode(', ', [
        zv_object_member('Field', 'COLUMN_NAME', true), zv_object_member('Type', 'COLUMN_TYPE'),
        zv_object_member('Collation', 'COLLATION_NAME'), zv_object_member('Null', 'IS_NULLABLE'),
        zv_object_member('Key', 'COLUMN_KEY'), "',\"Default\":', $default", zv_object_member('Extra', 'EXTRA'),
        zv_object_member('Privileges', 'PRIVILEGES'), zv_object_member('Comment', 'COLUMN_COMMENT'),
        zv_object_member('COLUMN_DEF', 'COLUMN_DEFAULT'), "'}'"])
        . ') FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = ' . zv_quote_text($m, $db) . $where;
}

// What zv_indexes_sql and zv_index_rows give, written by the server: rows of the table name and
// one index column's object.
function zv_index_objects_sql(mysqli $m, string $db, string $where = ''): string
{
    $members = [];
    foreach (zv_index_members($m) as $name => $column) {
        $members[] = zv_object_member($name, "CAST($column AS CHAR)", $members === []);
    }
    $members[] = "'}'";
    return 'SELECT TABLE_NAME, CONCAT(' . implode(', ', $members)
        . ') FROM information_schema.STATISTICS WHERE TABLE_SCHEMA = ' . zv_quote_text($m, $db) . $where;
}

// The rows of a statement of zv_column_objects_sql or zv_index_objects_sql as lists by table,
// [table => list text]; tables with a NULL object are left out and named in $redo.
function zv_object_lists(mysqli_result $r, array &$redo = []): array
{
    $lists = [];
    foreach ($r->fetch_all(MYSQLI_NUM) as [$table, $object]) {
        if ($object === null) {
            $redo[$table] = true;
        } else {
            $lists[$table][] = $object;
        }
    }
    foreach ($lists as $table => $objects) {
        $lists[$table] = zv_dialect_text('[' . implode(',', $objects) . ']');
    }
    return array_diff_key($lists, $redo);
}

// Runs statements over the given connections at once. A job is a list of steps [SQL, function
// (?mysqli_result, ?mysqli_sql_exception)] that run one after the other on one connection; each
// function gets its statement's result or the error the server answered. A connection is given
// its next statement before the last result is worked on, so the server reads on meanwhile.
// One connection runs them one after the other.
function zv_run_at_once(array $links, array $jobs): void
{
    if (count($links) === 1) {
        foreach ($jobs as $steps) {
            foreach ($steps as [$sql, $done]) {
                try {
                    $r = $links[0]->query($sql);
                    $e = null;
                } catch (mysqli_sql_exception $caught) {
                    $r = null;
                    $e = $caught;
                }
                $done($r instanceof mysqli_result ? $r : null, $e);
                if ($r instanceof mysqli_result) {
                    $r->free();
                }
            }
        }
        return;
    }
    $busy = [];
    $start = static function (mysqli $link, array $steps) use (&$busy): void {
        $link->query($steps[0][0], MYSQLI_ASYNC);
        $busy[spl_object_id($link)] = [$link, $steps];
    };
    $jobs = array_reverse($jobs);
    foreach ($links as $link) {
        if ($jobs !== []) {
            $start($link, array_pop($jobs));
        }
    }
    while ($busy !== []) {
        $read = $error = $reject = array_column($busy, 0);
        if (mysqli::poll($read, $error, $reject, 1) === false) {
            throw new ZvRefused('Reading the catalog failed: the database connections cannot be polled');
        }
        foreach ($read as $link) {
            [, $steps] = $busy[spl_object_id($link)];
            unset($busy[spl_object_id($link)]);
            try {
                $r = $link->reap_async_query();
                $e = null;
            } catch (mysqli_sql_exception $caught) {
                $r = null;
                $e = $caught;
            }
            $done = array_shift($steps)[1];
            if ($steps !== []) {
                $start($link, $steps);
            } elseif ($jobs !== []) {
                $start($link, array_pop($jobs));
            }
            $done($r instanceof mysqli_result ? $r : null, $e);
            if ($r instanceof mysqli_result) {
                $r->free();
            }
        }
    }
}

// Connections the catalog is read over at once, the login's own included.
const ZV_CATALOG_LINKS = 6;
// A catalog of more tables than ZV_CATALOG_LINKS x ZV_TABLES_PER_LINK is read over one
// connection for each ZV_TABLES_PER_LINK tables, up to ZV_CATALOG_LINKS_MAX.
const ZV_TABLES_PER_LINK = 1250;
const ZV_CATALOG_LINKS_MAX = 8;

// In how many parts a database of $count tables is read. A part is the tables whose name hashes
// to it (the server tests the name before it opens a table), so each table's rows come whole in
// one part. The parts read at once stay within the server's table cache, so that the index
// statement of a part finds the tables its status statement opened.
function zv_catalog_parts(int $count, int $tablecache, int $links): int
{
    $size = max(250, intdiv($tablecache, 2 * $links));
    return max(1, min(4, (int) ceil($count / 250)), min(16, (int) ceil($count / $size)));
}

// The connect reply, in parts to be written in order: server variables and every database's
// tables with their status members, columns and indexes. $open opens another connection of the same login, so that statements run
// at once; without it, or when the server allows no more connections, they run on $m alone.
function zv_catalog(mysqli $m, ?callable $open = null): array
{
    $vars = [];
    $tablecache = 2000;
    $r = $m->query('SHOW VARIABLES');
    while (($row = $r->fetch_row()) !== null) {
        $vars[] = '{"VARIABLE_NAME":' . zv_json_value($row[0]) . ',"VALUE":' . zv_json_value($row[1]) . '}';
        if ($row[0] === 'table_open_cache') {
            $tablecache = (int) $row[1];
        }
    }
    $r->free();

    $r = $m->query('SHOW DATABASES');
    $names = [];
    while (($row = $r->fetch_row()) !== null) {
        $names[] = (string) $row[0];
    }
    $r->free();

    // Statements run at once only where mysqli is built on mysqlnd.
    $links = [$m];
    $more = $open !== null && defined('MYSQLI_ASYNC');
    $connect = static function (int $count) use (&$links, &$more, $open): void {
        while ($more && count($links) < $count) {
            try {
                $links[] = $open();
            } catch (mysqli_sql_exception $e) {
                // Too many connections for the server or this account: read over those there are.
                $more = false;
            }
        }
    };
    $connect(ZV_CATALOG_LINKS);

    // A refused statement leaves its part out: status or kinds empty, columns or indexes null
    // (then read table by table below). A lost connection fails the catalog.
    $refused = static function (?mysqli_sql_exception $e): bool {
        if ($e !== null && in_array($e->getCode(), ZV_GONE_ERRORS, true)) {
            throw $e;
        }
        return $e !== null;
    };

    // First the kind of every table (no table is opened for it), which also tells the sizes.
    $kinds = [];
    $jobs = [];
    foreach ($names as $d => $dbname) {
        $kinds[$d] = [];
        $jobs[] = [['SHOW FULL TABLES FROM ' . zv_quote_ident($dbname),
            static function (?mysqli_result $r, $e) use (&$kinds, $d, $refused): void {
                if (!$refused($e)) {
                    while (($row = $r->fetch_row()) !== null) {
                        $kinds[$d][(string) $row[0]] = (string) $row[1];
                    }
                }
            }]];
    }
    zv_run_at_once($links, $jobs);

    // A large catalog is read over more connections.
    $connect(min(ZV_CATALOG_LINKS_MAX, max(ZV_CATALOG_LINKS,
        intdiv(array_sum(array_map('count', $kinds)), ZV_TABLES_PER_LINK))));

    // Then each part's status and indexes one after the other on one connection, and its columns.
    // A status row is written into its entry's head as it comes, while the server reads on.
    $status = $columns = $indexes = $redo = [];
    $objects = zv_server_objects($m);
    $jobs = [];
    $order = array_keys($names);
    usort($order, static fn (int $a, int $b): int => count($kinds[$b]) <=> count($kinds[$a]));
    foreach ($order as $d) {
        $dbname = $names[$d];
        $qdb = zv_quote_ident($dbname);
        $status[$d] = $columns[$d] = $indexes[$d] = $redo[$d] = [];
        $parts = $kinds[$d] === [] ? 1 : zv_catalog_parts(count($kinds[$d]), $tablecache, count($links));
        for ($part = 0; $part < $parts; $part++) {
            $where = $parts === 1 ? '' : " AND CRC32(TABLE_NAME) % $parts = $part";
            $statusSql = "SHOW TABLE STATUS FROM $qdb" . ($parts === 1 ? '' : " WHERE CRC32(Name) % $parts = $part");
            $jobs[] = [
                [$statusSql, static function (?mysqli_result $r, $e) use (&$status, &$kinds, $d, $refused): void {
                    if ($refused($e)) {
                        $status[$d] = null;
                    } elseif ($status[$d] !== null) {
                        while (($row = $r->fetch_assoc()) !== null) {
                            $name = (string) $row['Name'];
                            $status[$d][$name] = zv_entry_head($row, $kinds[$d][$name] ?? null);
                        }
                    }
                }],
                [$objects ? zv_index_objects_sql($m, $dbname, $where) : zv_indexes_sql($m, $dbname, $where),
                    static function (?mysqli_result $r, $e) use (&$indexes, $d, $refused, $objects): void {
                        if ($refused($e)) {
                            $indexes[$d] = null;
                        } elseif ($indexes[$d] !== null) {
                            $indexes[$d] += $objects ? zv_object_lists($r)
                                : array_map('zv_members_list', zv_index_rows($r));
                        }
                    }],
            ];
            $jobs[] = [[$objects ? zv_column_objects_sql($m, $dbname, $where) : zv_columns_sql($m, $dbname, $where),
                static function (?mysqli_result $r, $e) use (&$columns, &$redo, $d, $refused, $m, $objects): void {
                    if ($refused($e)) {
                        $columns[$d] = null;
                    } elseif ($columns[$d] !== null) {
                        $columns[$d] += $objects ? zv_object_lists($r, $redo[$d])
                            : array_map('zv_members_list', zv_column_rows($m, $r));
                    }
                }]];
        }
    }
    zv_run_at_once($links, $jobs);
    for ($i = 1; $i < count($links); $i++) {
        $links[$i]->close();
    }
    // Tables whose column objects the server left to the script (null where that is refused: then
    // the table's own SHOW statement).
    foreach ($redo as $d => $tables) {
        foreach (array_keys($columns[$d] === null ? [] : $tables) as $table) {
            $lists = zv_database_columns($m, $names[$d], (string) $table);
            $columns[$d][$table] = $lists === null ? null : ($lists[$table] ?? '[]');
        }
    }

    $reply = ['{' . zv_reply_head($m) . ',"VARIABLES":[' . implode(',', $vars) . '],"DATABASES":['];
    foreach ($names as $d => $dbname) {
        $qdb = zv_quote_ident($dbname);
        $reply[] = ($d === 0 ? '' : ',') . '{"DATABASE":' . zv_json_string($dbname) . ',"TABLES":[';
        $first = true;
        foreach (zv_status_in_order($status[$d] ?? [], $kinds[$d]) as $name => $head) {
            $name = (string) $name;
            if (!$first) {
                $reply[] = ',';
            }
            $first = false;
            array_push($reply, ...zv_table_entry($m, $qdb, $name, $head,
                $columns[$d] === null ? null
                    : (array_key_exists($name, $columns[$d]) ? $columns[$d][$name] : '[]'),
                $indexes[$d] === null ? null : ($indexes[$d][$name] ?? '[]')));
        }
        $status[$d] = $columns[$d] = $indexes[$d] = null;
        $reply[] = ']}';
    }
    $reply[] = ']}';
    return $reply;
}

// Entry heads by table name read in parts, in the order SHOW TABLE STATUS gives them whole: the
// order of SHOW FULL TABLES, which sorts the same way; tables it did not list (made meanwhile) last.
function zv_status_in_order(array $heads, array $kinds): array
{
    $ordered = [];
    foreach ($kinds as $name => $kind) {
        if (isset($heads[$name])) {
            $ordered[$name] = $heads[$name];
            unset($heads[$name]);
        }
    }
    return $ordered + $heads;
}

// Numeric type code of a result column, as the driver's type catalogue knows them:
// the protocol's code, +500 for unsigned integers and for text kinds of the blob types,
// 600 binary and 601 varbinary.
function zv_type_code(object $f, int $mbmax): int
{
    $t = (int) $f->type;
    $binary = ((int) $f->charsetnr === 63);
    $flags = (int) $f->flags;
    switch ($t) {
        case 0: $t = 246; break;        // old decimal
        case 14: $t = 10; break;        // newdate
        case 15: $t = 253; break;       // varchar
        case 17: $t = 7; break;         // timestamp2
        case 18: $t = 12; break;        // datetime2
        case 19: $t = 11; break;        // time2
        case 6: $t = 253; break;        // a column of NULLs
        case 245: $t = 252; $binary = false; break;  // json
        case 255: $t = 251; $binary = true; break;   // geometry
    }
    if ($t === 254 || $t === 253) {
        if ($flags & MYSQLI_ENUM_FLAG) {
            return 247;
        }
        if ($flags & MYSQLI_SET_FLAG) {
            return 248;
        }
        if ($binary) {
            return $t === 254 ? 600 : 601;
        }
        return $t;
    }
    if ($t >= 249 && $t <= 252) {
        // The server reports every blob and text column as 252; its length tells the kind.
        $len = (int) $f->length;
        if (!$binary && $mbmax > 1) {
            $len = intdiv($len, $mbmax);
        }
        if ($t === 252) {
            $t = $len <= 255 ? 249 : ($len <= 65535 ? 252 : ($len <= 16777215 ? 250 : 251));
        }
        return $binary ? $t : $t + 500;
    }
    if (in_array($t, [1, 2, 3, 8, 9], true) && ($flags & MYSQLI_UNSIGNED_FLAG)) {
        return $t + 500;
    }
    return $t;
}

// Flags of PHP's encoder that give what the writer of json.php gives for UTF-8 text: the text
// itself and no \/ escapes; control bytes as \uXXXX (DEL is added), which the driver reads as
// it reads json.php's escapes.
const ZV_JSON_FLAGS = JSON_FORCE_OBJECT | JSON_UNESCAPED_UNICODE | JSON_UNESCAPED_SLASHES
    | JSON_UNESCAPED_LINE_TERMINATORS;
// A streamed reply goes out in pieces of about this many bytes.
const ZV_STREAM_PIECE = 65536;

// One row as an object keyed by position: a column named LIMITED must not look like the marker.
function zv_row_text(array $row): string
{
    $text = json_encode($row, ZV_JSON_FLAGS);
    if ($text === false) {
        // Bytes that are no UTF-8 (another character set): the writer of json.php.
        $cells = [];
        foreach ($row as $i => $v) {
            $cells[] = '"' . $i . '":' . ($v === null ? 'null' : zv_json_string($v));
        }
        return '{' . implode(',', $cells) . '}';
    }
    return zv_dialect_text($text);
}

// Encoder output in the reply's dialect: DEL escaped, and the word "timeout" broken by \i.
function zv_dialect_text(string $text): string
{
    if (str_contains($text, "\x7f")) {
        $text = str_replace("\x7f", '\\u007f', $text);
    }
    if (str_contains($text, 'timeout')) {
        $text = preg_replace('/(?<=t)i(?=meout)/', '\\\\i', $text);
    }
    return $text;
}

function zv_result_head(mysqli $m, mysqli_result $r): string
{
    $mbmax = max(1, (int) $m->get_charset()->max_length);
    $desc = [];
    foreach ($r->fetch_fields() as $f) {
        $flags = (int) $f->flags;
        $length = (int) $f->length;
        if ((int) $f->charsetnr !== 63) {
            $length = intdiv($length, $mbmax);
        }
        $flag = static fn (int $bit): string => ($flags & $bit) ? '1' : '0';
        $desc[] = '{"name":' . zv_json_string((string) $f->name)
            . ',"table":' . zv_json_string((string) $f->table)
            . ',"orgname":' . zv_json_string((string) ($f->orgname ?? ''))
            . ',"orgtable":' . zv_json_string((string) ($f->orgtable ?? ''))
            . ',"db":' . zv_json_string((string) ($f->db ?? ''))
            . ',"decimals":' . (int) ($f->decimals ?? 0)
            . ',"def":' . zv_json_string((string) ($f->def ?? ''))
            . ',"type":' . zv_type_code($f, $mbmax)
            . ',"max_length":' . $length
            . ',"not_null":' . $flag(MYSQLI_NOT_NULL_FLAG)
            . ',"primary_key":' . $flag(MYSQLI_PRI_KEY_FLAG)
            . ',"multiple_key":' . $flag(MYSQLI_MULTIPLE_KEY_FLAG)
            . ',"unique_key":' . $flag(MYSQLI_UNIQUE_KEY_FLAG)
            . ',"numeric":' . $flag(MYSQLI_NUM_FLAG)
            . ',"blob":' . $flag(MYSQLI_BLOB_FLAG)
            . ',"unsigned":' . $flag(MYSQLI_UNSIGNED_FLAG)
            . ',"zerofill":' . $flag(MYSQLI_ZEROFILL_FLAG) . '}';
    }
    return '{"RESULTSET":[[' . implode(',', $desc) . ']';
}

// Writes the result reply as its rows are read, so that the script's memory does not grow with
// the result: every row goes, and maxmem bounds only the piece held before it is sent. A failure
// before anything went out is thrown for the usual error reply; one after that ends the reply cut
// short, which the driver reports as a broken reply.
function zv_stream_result(mysqli $m, mysqli_result $r, int $maxmem): void
{
    $out = zv_result_head($m, $r);
    $piece = $maxmem > 0 ? min(ZV_STREAM_PIECE, $maxmem) : ZV_STREAM_PIECE;
    $sent = false;
    try {
        while (($row = $r->fetch_row()) !== null) {
            $out .= ',' . zv_row_text($row);
            if (strlen($out) >= $piece) {
                if (!$sent) {
                    zv_reply_headers('application/json');
                    $sent = true;
                }
                echo $out;
                $out = '';
            }
        }
        // A procedure's statements after the result run now: their failure fails the reply, and
        // further results are read and dropped.
        while ($m->more_results()) {
            $m->next_result();
            $more = $m->use_result();
            if ($more instanceof mysqli_result) {
                $more->free();
            }
        }
    } catch (Throwable $e) {
        if (!$sent) {
            throw $e;
        }
        error_log('gateway: a result reply was cut short: ' . $e->getMessage());
        exit;
    }
    if (!$sent) {
        zv_reply_headers('application/json');
    }
    echo $out, ']}';
}

// A driver asks for the rest of a result that a script cut at its budget (this one never does) by
// appending " LIMIT n,18446744073709551615";
// a statement that ended with a semicolon gets the suffix before it.
function zv_continuation_text(string $sql): string
{
    if (str_ends_with($sql, ',18446744073709551615')
        && preg_match('/^(.*?)[\s;]*;[\s;]*( LIMIT \d+,18446744073709551615)$/s', $sql, $m)) {
        return $m[1] . $m[2];
    }
    return $sql;
}

// Character sets whose multibyte characters may end in a backslash or a backquote.
const ZV_ASCII_TRAIL_CHARSETS = ['big5', 'cp932', 'gb18030', 'gbk', 'sjis'];

// The code of a statement as the server reads it: string literals become \x01, quoted names
// \x02, comments a blank. $escapes: backslashes escape in strings (no NO_BACKSLASH_ESCAPES);
// $ansi: double quotes enclose names (ANSI_QUOTES). [code, null, the quoted names in order] or
// [null, reason].
function zv_sql_code(string $sql, bool $escapes, bool $ansi): array
{
    $names = [];
    // Control bytes end comments on the server and "[" opens a name in MSSQL mode: outside
    // strings neither may change where this reading and the server's part.
    $odd = "\x00\x01\x02\x03\x04\x05\x06\x07\x08\x0b\x0c\x0e\x0f\x10\x11\x12\x13\x14\x15\x16\x17"
        . "\x18\x19\x1a\x1b\x1c\x1d\x1e\x1f\x7f";
    $unreadable = [null, 'the statement holds control bytes, "[" or an unterminated quote or comment'];
    $code = '';
    $n = strlen($sql);
    $i = 0;
    while ($i < $n) {
        $len = strcspn($sql, "'\"`/-#[" . $odd, $i);
        $code .= substr($sql, $i, $len);
        $i += $len;
        if ($i >= $n) {
            break;
        }
        $c = $sql[$i];
        $next = $sql[$i + 1] ?? '';
        if ($c === '/' && $next === '*') {
            if (preg_match('/\G\/\*M?!/i', $sql, $m, 0, $i)) {
                return [null, 'executable comments (/*! ... */) are not run'];
            }
            $end = strpos($sql, '*/', $i + 2);
            if ($end === false || strcspn($sql, $odd, $i, $end - $i) !== $end - $i) {
                return $unreadable;
            }
            $code .= ' ';
            $i = $end + 2;
        } elseif ($c === '#' || ($c === '-' && $next === '-')) {
            // "--" opens a comment before a blank, a control byte or the end; a byte past ASCII
            // may be a blank of the character set.
            $after = $sql[$i + 2] ?? ' ';
            if ($c === '-' && strpos(" \t\r\n", $after) === false) {
                if (ord($after) >= 0x80) {
                    return $unreadable;
                }
                // The second "-" may itself open a comment ("--- ").
                $code .= '-';
                $i++;
                continue;
            }
            $end = strpos($sql, "\n", $i);
            $end = $end === false ? $n : $end;
            if (strcspn($sql, $odd, $i, $end - $i) !== $end - $i) {
                return $unreadable;
            }
            $code .= ' ';
            $i = $end;
        } elseif ($c === "'" || $c === '"' || $c === '`') {
            $name = $c === '`' || ($c === '"' && $ansi);
            $stops = $c . ($escapes && !$name ? '\\' : '');
            $j = $i + 1;
            while (true) {
                $j += strcspn($sql, $stops, $j);
                if ($j >= $n) {
                    return $unreadable;
                }
                if ($sql[$j] === '\\') {
                    $j += 2;
                } elseif (($sql[$j + 1] ?? '') === $c) {
                    $j += 2;
                } else {
                    break;
                }
            }
            if ($name) {
                $code .= "\x02";
                $names[] = str_replace($c . $c, $c, substr($sql, $i + 1, $j - $i - 1));
            } else {
                $code .= "\x01";
            }
            $i = $j + 1;
        } elseif ($c === '/' || $c === '-') {
            $code .= $c;
            $i++;
        } else {
            return $unreadable;
        }
    }
    return [$code, null, $names];
}

// Why a read-only script does not run a statement, or null for a statement that only reads:
// SELECT (also WITH ... SELECT and in parentheses) without INTO, SHOW, DESCRIBE or EXPLAIN of a
// table or of such a SELECT, USE and HELP, one statement. The stored functions and views it may
// run are checked on the database (zv_readonly_object_refusal). $mode: the sql_mode the statement
// runs under, or null when that is the server's. $codes: [code, quoted names] of each reading.
function zv_readonly_refusal(string $sql, string $charset, ?string $mode, array &$codes = []): ?string
{
    if (in_array(strtolower($charset), ZV_ASCII_TRAIL_CHARSETS, true) && preg_match('/[\x80-\xff][\\\\`]/', $sql)) {
        return 'the statement holds a character that ends in a backslash or backquote';
    }
    // The server reads strings one of these ways, depending on its SQL mode.
    $readings = [[true, false], [true, true], [false, false], [false, true]];
    if ($mode !== null) {
        $flags = explode(',', strtoupper($mode));
        $ansi = array_intersect($flags, ['ANSI_QUOTES', 'ANSI', 'ORACLE', 'MSSQL', 'DB2', 'POSTGRESQL', 'MAXDB']) !== [];
        $readings = [[!in_array('NO_BACKSLASH_ESCAPES', $flags, true), $ansi]];
    }
    foreach ($readings as [$escapes, $ansi]) {
        $read = zv_sql_code($sql, $escapes, $ansi);
        [$code, $reason] = $read;
        if ($reason === null) {
            $codes[] = [$code, $read[2]];
            $reason = zv_readonly_code_refusal($code);
        }
        if ($reason !== null) {
            return $reason;
        }
    }
    return null;
}

function zv_readonly_code_refusal(string $code): ?string
{
    $reason = zv_readonly_form_refusal($code);
    if ($reason === null && str_contains(rtrim($code, " \t\r\n;"), ';')) {
        return 'one statement at a time';
    }
    // A keyword may follow a number without a blank ("1.5INTO"), and a byte beyond ASCII may be
    // a blank of a single-byte character set.
    if ($reason === null && preg_match('/(?<![A-Za-z_$])into(?![A-Za-z0-9_$])/i', $code)) {
        return 'SELECT ... INTO is not run';
    }
    return $reason;
}

function zv_readonly_form_refusal(string $code): ?string
{
    $code = rtrim($code, " \t\r\n;");
    // The common forms without a list of tokens, which a long statement would make large.
    if (preg_match('/^(?:\s*(?:show|help)|[\s(]*select)(?![A-Za-z0-9_$\x80-\xff])/i', $code)) {
        return null;
    }
    preg_match_all('/[A-Za-z0-9_$\x80-\xff]+|\S/', $code, $m);
    $t = array_map('strtolower', $m[0]);
    $only = 'only SELECT, SHOW, DESCRIBE, EXPLAIN, USE and HELP statements run';
    $first = $t[0] ?? '';
    if (in_array($first, ['show', 'help'], true)) {
        return null;
    }
    if ($first === 'use') {
        return count($t) === 2 ? null : $only;
    }
    $k = 0;
    if (in_array($first, ['explain', 'describe', 'desc'], true)) {
        $k = 1;
        while (in_array($t[$k] ?? '', ['extended', 'partitions', 'format', '='], true)
            || ($t[$k - 1] ?? '') === '=') {
            $k++;
        }
        if (in_array('analyze', $t, true)) {
            return $only;
        }
        if (array_slice($t, $k, 2) === ['for', 'connection'] && count($t) === $k + 3) {
            return null;
        }
        // A table, optionally qualified, and optionally a column or a pattern.
        $rest = implode(' ', array_map(static fn (string $x): string => preg_match('/^[a-z0-9_$\x80-\xff]+$|^\x02$/', $x) ? 'n' : $x,
            array_slice($t, $k)));
        if (preg_match('/^n( \. n)?( n| \x01)?$/', $rest)) {
            return null;
        }
    }
    return zv_readonly_query_at($t, $k) ? null : $only;
}

// Whether the tokens from $k on are a SELECT, parenthesised or after WITH.
function zv_readonly_query_at(array $t, int $k): bool
{
    while (($t[$k] ?? '') === '(') {
        $k++;
    }
    if (($t[$k] ?? '') === 'select') {
        return true;
    }
    if (($t[$k] ?? '') !== 'with') {
        return false;
    }
    $k++;
    if (($t[$k] ?? '') === 'recursive') {
        $k++;
    }
    while (true) {
        // name [(columns)] AS (query)
        $k++;
        if (($t[$k] ?? '') === '(') {
            $k = zv_token_close($t, $k);
        }
        if (($t[$k] ?? '') !== 'as' || ($t[$k + 1] ?? '') !== '(' || !zv_readonly_query_at($t, $k + 2)) {
            return false;
        }
        $k = zv_token_close($t, $k + 1);
        if (($t[$k] ?? '') !== ',') {
            return zv_readonly_query_at($t, $k);
        }
        $k++;
    }
}

// The position after the parenthesis that closes the one at $k.
function zv_token_close(array $t, int $k): int
{
    $depth = 0;
    for ($n = count($t); $k < $n; $k++) {
        if ($t[$k] === '(') {
            $depth++;
        } elseif ($t[$k] === ')' && --$depth === 0) {
            return $k + 1;
        }
    }
    return $n;
}

// Reserved words that take a parenthesis or name a table nowhere unless quoted or qualified.
const ZV_RESERVED_WORDS = ['all', 'and', 'as', 'asc', 'between', 'binary', 'by', 'case', 'char', 'convert', 'cross',
    'desc', 'distinct', 'div', 'else', 'except', 'exists', 'false', 'for', 'from', 'group', 'having', 'in', 'index',
    'inner', 'intersect', 'interval', 'into', 'is', 'join', 'key', 'left', 'like', 'limit', 'lock', 'mod', 'natural',
    'not', 'null', 'on', 'or', 'order', 'outer', 'over', 'partition', 'range', 'recursive', 'regexp', 'right', 'rlike',
    'rows', 'select', 'straight_join', 'then', 'true', 'union', 'update', 'using', 'values', 'when', 'where', 'with',
    'xor'];

// The names an unquoted name may be: in a single-byte character set ($split) a byte beyond ASCII
// may be a letter, a blank or a sign, so every part that such bytes may begin or end; null for
// a name with too many of them.
function zv_name_forms(string $text, bool $quoted, bool $split): ?array
{
    if ($quoted || !$split || !preg_match_all('/[\x80-\xff]/', $text, $m, PREG_OFFSET_CAPTURE)) {
        return [$text];
    }
    $cuts = [0, strlen($text)];
    foreach ($m[0] as [, $p]) {
        array_push($cuts, $p, $p + 1);
    }
    $cuts = array_values(array_unique($cuts));
    sort($cuts);
    if (count($cuts) > 34) {
        return null;
    }
    $forms = [];
    foreach ($cuts as $a => $i) {
        foreach (array_slice($cuts, $a + 1) as $j) {
            $forms[] = substr($text, $i, $j - $i);
        }
    }
    return array_values(array_unique($forms));
}

// The [schema, name] pairs of the routines a statement's code calls ($calls; a qualified call
// adds its qualifier, which may name a package, in the schema before it or in $db) and of the
// tables it may read ($tables, schema => name => true); unqualified names are in $db. $names: the
// code's quoted names in order; $split: see zv_name_forms. Null, or why the code cannot be checked.
function zv_code_objects(string $code, array $names, string $db, bool $split, array &$calls, array &$tables): ?string
{
    preg_match_all('/[A-Za-z0-9_$\x80-\xff]+|\x02|\S/', $code, $m);
    $t = [];
    $q = 0;
    foreach ($m[0] as $tok) {
        // [text, whether it names something, its forms, the forms of its qualifier]; a reserved word
        // names something only after a dot.
        $t[] = $tok === "\x02" ? [$names[$q++] ?? '', true, null, null] : [$tok, null, null, null];
    }
    $n = count($t);
    for ($k = 0; $k < $n; $k++) {
        [$text, $name] = $t[$k];
        $dotted = $k >= 2 && $t[$k - 1][0] === '.' && $t[$k - 1][1] === false && $t[$k - 2][1] === true;
        $quoted = $name === true;
        if ($name === null) {
            $name = preg_match('/^[A-Za-z0-9_$\x80-\xff]+$/', $text) && !ctype_digit($text)
                && ($dotted || !in_array(strtolower($text), ZV_RESERVED_WORDS, true));
            $t[$k][1] = $name;
        }
        if (!$name) {
            continue;
        }
        $forms = zv_name_forms($text, $quoted, $split);
        if ($forms === null) {
            return 'the statement holds an unquoted name with too many characters beyond ASCII to check';
        }
        $t[$k][2] = $forms;
        $owners = $dotted ? $t[$k - 2][2] : [$db];
        $t[$k][3] = $owners;
        if (($t[$k + 1][0] ?? "") === "(" && $t[$k + 1][1] === null) {
            foreach ($owners as $owner) {
                foreach ($forms as $form) {
                    $calls[] = [$owner, $form];
                }
                if ($dotted) {
                    // The qualifier may be a package, of the schema that qualifies it in turn.
                    foreach ($t[$k - 2][3] ?? [$db] as $schema) {
                        $calls[] = [$schema, $owner];
                    }
                }
            }
        } elseif ($dotted || $db !== '') {
            foreach ($owners as $owner) {
                foreach ($forms as $form) {
                    $tables[$owner][$form] = true;
                }
            }
        }
    }
    return null;
}

// Why a read-only script does not run a statement that may run a stored function, whose
// definer's rights could change server settings or write files where the session's READ ONLY
// transaction does not reach: it calls a function the login can see (one it may execute), or it
// reads a view that calls one, or whose definition the login may not read. One query of
// information_schema per level of views, none for a statement that calls nothing and reads no
// table. $codes: from zv_readonly_refusal; $db: the statement's current database.
function zv_readonly_object_refusal(mysqli $m, array $codes, string $db, string $charset): ?string
{
    $trail = in_array(strtolower($charset), ZV_ASCII_TRAIL_CHARSETS, true);
    $split = $m->get_charset()->max_length === 1;
    $calls = [];
    $tables = [];
    $reads = false;
    foreach ($codes as [$code, $names]) {
        $reason = zv_code_objects($code, $names, $db, $split, $calls, $tables);
        if ($reason !== null) {
            return $reason;
        }
        // Only a query runs a view: SHOW and DESCRIBE of one do not.
        $reads = $reads || stripos($code, 'select') !== false;
    }
    if (!$reads) {
        $tables = [];
    }
    $quote = static fn (array $list): string
        => implode(', ', array_map(static fn ($x): string => zv_quote_text($m, (string) $x), $list));
    $seen = [];
    for ($level = 0; $calls !== [] || $tables !== []; $level++) {
        if ($level === 10) {
            return 'the statement reads views nested too deeply to check';
        }
        $parts = [];
        if ($calls !== []) {
            $pairs = array_map(static fn (array $c): string => '(' . $quote($c) . ')', $calls);
            $parts[] = "SELECT 'F', ROUTINE_SCHEMA, ROUTINE_NAME, '' FROM information_schema.ROUTINES"
                . " WHERE ROUTINE_TYPE <> 'PROCEDURE' AND (ROUTINE_SCHEMA, ROUTINE_NAME) IN ("
                . implode(', ', array_unique($pairs)) . ')';
        }
        foreach ($tables as $schema => $list) {
            if (in_array(strtolower((string) $schema), ['information_schema', 'performance_schema'], true)) {
                // Schemas that hold no views.
                continue;
            }
            $parts[] = "SELECT 'V', TABLE_SCHEMA, TABLE_NAME, VIEW_DEFINITION FROM information_schema.VIEWS"
                . ' WHERE TABLE_SCHEMA = ' . zv_quote_text($m, (string) $schema)
                . ' AND TABLE_NAME IN (' . $quote(array_keys($list)) . ')';
        }
        if ($parts === []) {
            break;
        }
        $r = $m->query(implode(' UNION ALL ', $parts));
        $calls = [];
        $tables = [];
        foreach ($r->fetch_all() as [$kind, $schema, $name, $definition]) {
            $object = zv_quote_ident((string) $schema) . '.' . zv_quote_ident((string) $name);
            if ($kind === 'F') {
                return "the statement calls the stored function $object";
            }
            if (isset($seen[$object])) {
                continue;
            }
            $seen[$object] = true;
            if ((string) $definition === '') {
                return "the statement reads the view $object, whose definition this login may not read (SHOW VIEW)";
            }
            // The server writes a definition with backslash escapes and backquotes, whatever the
            // mode, and a view's stored functions as quoted names, its built-in ones bare.
            $read = zv_sql_code((string) $definition, true, false);
            if ($read[0] === null || ($trail && preg_match('/[\x80-\xff][\\\\`]/', (string) $definition))) {
                return "the statement reads the view $object, which cannot be checked";
            }
            if (preg_match('/\x02\s*\(/', $read[0])) {
                return "the statement reads the view $object, which calls a stored function";
            }
            $ignored = [];
            $reason = zv_code_objects($read[0], $read[2], (string) $schema, $split, $ignored, $tables);
            if ($reason !== null) {
                return "the statement reads the view $object, which cannot be checked";
            }
        }
        $r->free();
        foreach ($tables as $schema => $list) {
            foreach (array_keys($list) as $name) {
                if (isset($seen[zv_quote_ident((string) $schema) . '.' . zv_quote_ident((string) $name)])) {
                    unset($tables[$schema][$name]);
                }
            }
            if ($tables[$schema] === []) {
                unset($tables[$schema]);
            }
        }
    }
    return null;
}

function zv_cmd_login(bool $again): never
{
    $user = zv_param('user');
    $pwd = zv_param('pwd');
    $server = zv_param('server');
    $db = zv_param('db');
    $maxmem = (int) zv_param('maxmem');
    $utf = zv_param('utf') === '1';
    if ($again) {
        // A session that used utf8mb4 keeps it, also when this reconnect does not ask for it.
        $old = zv_session_login();
        if ($old !== null) {
            $utf = $utf || $old['utf'];
        }
    }
    if ($user === '') {
        throw new ZvRefused('Login failed: no user given');
    }
    try {
        $m = zv_open($server, $user, $pwd, $utf);
        if ($db !== '') {
            $m->select_db($db);
        }
    } catch (mysqli_sql_exception $e) {
        throw new ZvRefused('Login failed: ' . zv_db_error($e));
    }
    try {
        $body = $again ? ['{' . zv_reply_head($m) . '}']
            : zv_catalog($m, static fn (): mysqli => zv_open($server, $user, $pwd, $utf));
        $m->close();
    } catch (mysqli_sql_exception $e) {
        throw new ZvRefused('Reading the catalog failed: ' . zv_db_error($e));
    }
    // The session the request came with (if any, and if it is the script's) is the one replaced.
    $id = zv_cookie_parts()[0] ?? null;
    zv_session_start($id);
    if ($id !== null && session_id() === $id && !zv_is_login($_SESSION['login'] ?? null)) {
        // Another application's session of a shared directory: left as it was.
        session_abort();
        zv_session_start(session_create_id());
    }
    zv_session_store($user, $pwd, $server, $db, $maxmem, $utf);
    zv_reply_parts($body, 'application/json');
}

function zv_cmd_qry(): never
{
    $rid = zv_request_id();
    // With a request id the session stays open until the request is noted in it.
    $login = zv_session_login($rid !== '', $rid);
    if ($login === null) {
        throw new ZvTimeout();
    }
    if ($rid !== '') {
        $seen = $_SESSION['rids']['r' . $rid] ?? null;
        if ($seen !== null) {
            session_write_close();
            zv_reply_error($seen === 'cancelled' ? 'The statement was cancelled before it ran' : 'already received');
        }
        zv_note_request($rid, 0);
    }
    $sql = zv_continuation_text(zv_param('qry'));
    if (trim($sql) === '') {
        throw new ZvRefused('Empty statement');
    }
    $db = zv_param('db');
    if ($db === '') {
        $db = $login['db'];
    }
    $mode = zv_requested_mode();
    $codes = null;
    if (zv_settings()['readonly']) {
        $codes = [];
        $reason = zv_readonly_refusal($sql, zv_charset($login['utf']), $mode, $codes);
        if ($reason !== null) {
            throw new ZvRefused('The data source is read-only: ' . $reason . '; the statement was not run');
        }
    }
    try {
        $m = zv_open($login['server'], $login['user'], $login['pwd'], $login['utf'], $mode);
    } catch (mysqli_sql_exception $e) {
        throw new ZvRefused('Database connection failed: ' . zv_db_error($e));
    }
    try {
        if ($db !== '') {
            $m->select_db($db);
        }
    } catch (mysqli_sql_exception $e) {
        throw new ZvRefused('Database connection failed: ' . zv_db_error($e));
    }
    if ($codes !== null) {
        try {
            $reason = zv_readonly_object_refusal($m, $codes, $db, zv_charset($login['utf']));
        } catch (mysqli_sql_exception $e) {
            $reason = 'what the statement calls cannot be checked (' . zv_db_error($e) . ')';
        }
        if ($reason !== null) {
            $m->close();
            throw new ZvRefused('The data source is read-only: ' . $reason . '; the statement was not run');
        }
    }
    if ($rid !== '') {
        // A cancel from now on finds the thread the statement runs on.
        zv_note_request($rid, (int) $m->thread_id);
        session_write_close();
    }
    try {
        $r = $m->query($sql, MYSQLI_USE_RESULT);
        if ($r instanceof mysqli_result) {
            zv_stream_result($m, $r, (int) $login['maxmem']);
            $r->free();
            $m->close();
            exit;
        } else {
            $body = '{"AFFECTED":' . (int) $m->affected_rows . '}';
        }
        $m->close();
    } catch (mysqli_sql_exception $e) {
        if (in_array($e->getCode(), ZV_GONE_ERRORS, true)) {
            // The statement may have run in part or whole: never answer "timeout" here.
            throw new ZvRefused(ZV_LOST_TEXT . zv_db_error($e));
        }
        throw new ZvRefused(zv_db_error($e));
    }
    zv_reply($body, 'application/json');
}

// Stops the statement of request rid of this login, or keeps it from starting.
function zv_cmd_cancel(): never
{
    $rid = zv_request_id();
    if ($rid === '') {
        throw new ZvRefused('No request id given');
    }
    $login = zv_session_login(true);
    if ($login === null) {
        throw new ZvTimeout();
    }
    $seen = $_SESSION['rids']['r' . $rid] ?? null;
    if ($seen === null) {
        zv_note_request($rid, 'cancelled');
    }
    session_write_close();
    if (!is_int($seen) || $seen === 0) {
        $state = $seen === null || $seen === 'cancelled' ? 'before' : 'ended';
        zv_reply('{"CANCEL":"' . $state . '"}', 'application/json');
    }
    try {
        $m = zv_open($login['server'], $login['user'], $login['pwd'], $login['utf']);
    } catch (mysqli_sql_exception $e) {
        throw new ZvRefused('Database connection failed: ' . zv_db_error($e));
    }
    try {
        $m->query('KILL QUERY ' . $seen);
        $state = 'stopped';
    } catch (mysqli_sql_exception $e) {
        // 1094: no such thread; the statement and its connection are gone.
        if ($e->getCode() !== 1094) {
            throw new ZvRefused(zv_db_error($e));
        }
        $state = 'ended';
    }
    $m->close();
    zv_reply('{"CANCEL":"' . $state . '"}', 'application/json');
}

// The catalog entries of the tables of one database whose names equal the one asked for in any
// ASCII letter case (a server with case-sensitive names may hold several), in the connect reply's
// order, so that the driver can refresh them after a definition statement instead of the whole
// catalog.
function zv_cmd_table(): never
{
    $login = zv_session_login();
    if ($login === null) {
        throw new ZvTimeout();
    }
    $db = zv_param('db');
    $table = zv_param('table');
    if ($db === '' || $table === '') {
        throw new ZvRefused('No database or table given');
    }
    try {
        $m = zv_open($login['server'], $login['user'], $login['pwd'], $login['utf']);
    } catch (mysqli_sql_exception $e) {
        throw new ZvRefused('Database connection failed: ' . zv_db_error($e));
    }
    try {
        // An unknown database is an error, never a database without tables.
        $m->select_db($db);
        $qdb = zv_quote_ident($db);
        $kinds = zv_table_kinds($m, $qdb);
        $folded = strtr($table, 'ABCDEFGHIJKLMNOPQRSTUVWXYZ', 'abcdefghijklmnopqrstuvwxyz');
        $tables = [];
        foreach (array_keys($kinds) as $name) {
            $name = (string) $name;
            if (strtr($name, 'ABCDEFGHIJKLMNOPQRSTUVWXYZ', 'abcdefghijklmnopqrstuvwxyz') !== $folded) {
                continue;
            }
            foreach (zv_table_status($m, $qdb, $name) as $row) {
                $columns = zv_database_columns($m, $db, $name);
                $indexes = zv_database_indexes($m, $db, $name);
                $tables[] = implode('', zv_table_entry($m, $qdb, $name, zv_entry_head($row, $kinds[$name]),
                    $columns === null ? null : ($columns[$name] ?? '[]'),
                    $indexes === null ? null : ($indexes[$name] ?? '[]')));
            }
        }
        $m->close();
    } catch (mysqli_sql_exception $e) {
        throw new ZvRefused('Reading the catalog failed: ' . zv_db_error($e));
    }
    zv_reply('{"DATABASE":' . zv_json_string($db) . ',"TABLES":[' . implode(',', $tables) . ']}', 'application/json');
}

// The tables of every database the login sees (or of those whose names equal db in any ASCII
// letter case) as they are now: with full=1 the connect reply's entries, else each table's name,
// kind and comment only, so that the driver's catalog functions see what other sessions changed.
function zv_cmd_tablelist(): never
{
    $login = zv_session_login();
    if ($login === null) {
        throw new ZvTimeout();
    }
    $db = zv_param('db');
    $full = zv_param('full') === '1';
    try {
        $m = zv_open($login['server'], $login['user'], $login['pwd'], $login['utf']);
    } catch (mysqli_sql_exception $e) {
        throw new ZvRefused('Database connection failed: ' . zv_db_error($e));
    }
    $fold = static fn (string $name): string => strtr($name, 'ABCDEFGHIJKLMNOPQRSTUVWXYZ', 'abcdefghijklmnopqrstuvwxyz');
    try {
        $names = [];
        $r = $m->query('SHOW DATABASES');
        while (($row = $r->fetch_row()) !== null) {
            if ($db === '' || $fold((string) $row[0]) === $fold($db)) {
                $names[] = (string) $row[0];
            }
        }
        $r->free();
        $reply = ['{"DATABASES":['];
        foreach ($names as $d => $dbname) {
            $qdb = zv_quote_ident($dbname);
            $kinds = zv_table_kinds($m, $qdb);
            $entries = [];
            if ($full) {
                $status = [];
                foreach (zv_table_status($m, $qdb) as $row) {
                    $status[(string) $row['Name']] = $row;
                }
                $columns = $kinds === [] ? [] : zv_database_columns($m, $dbname);
                $indexes = $kinds === [] ? [] : zv_database_indexes($m, $dbname);
                foreach (zv_status_in_order($status, $kinds) as $name => $row) {
                    $name = (string) $name;
                    $entries[] = implode('', zv_table_entry($m, $qdb, $name, zv_entry_head($row, $kinds[$name] ?? null),
                        $columns === null ? null : ($columns[$name] ?? '[]'),
                        $indexes === null ? null : ($indexes[$name] ?? '[]')));
                }
            } elseif ($kinds !== []) {
                $comments = [];
                try {
                    $r = $m->query('SELECT TABLE_NAME, TABLE_COMMENT FROM information_schema.TABLES WHERE TABLE_SCHEMA = '
                        . zv_quote_text($m, $dbname));
                    while (($row = $r->fetch_row()) !== null) {
                        $comments[(string) $row[0]] = (string) $row[1];
                    }
                    $r->free();
                } catch (mysqli_sql_exception $e) {
                    if (in_array($e->getCode(), ZV_GONE_ERRORS, true)) {
                        throw $e;
                    }
                }
                foreach ($kinds as $name => $kind) {
                    $name = (string) $name;
                    $entries[] = zv_members_text(['Name' => $name, 'Comment' => $comments[$name] ?? '',
                        'TABLE_TYPE' => $kind]);
                }
            }
            $reply[] = ($d === 0 ? '' : ',') . '{"DATABASE":' . zv_json_string($dbname) . ',"TABLES":['
                . implode(',', $entries) . ']}';
        }
        $reply[] = ']}';
        $m->close();
    } catch (mysqli_sql_exception $e) {
        throw new ZvRefused('Reading the catalog failed: ' . zv_db_error($e));
    }
    zv_reply_parts($reply, 'application/json');
}

try {
    zv_check_request_size();
    zv_check_password_method(zv_param('cmd'));
    switch (zv_param('cmd')) {
        case 'connect':
            zv_cmd_login(false);
        case 'reconnect':
            zv_cmd_login(true);
        case 'qry':
            zv_cmd_qry();
        case 'table':
            zv_cmd_table();
        case 'tablelist':
            zv_cmd_tablelist();
        case 'cancel':
            zv_cmd_cancel();
        case '':
            throw new ZvRefused('No command given');
        default:
            throw new ZvRefused('Unknown command');
    }
} catch (ZvTimeout $e) {
    zv_reply('timeout', 'text/plain');
} catch (ZvRefused $e) {
    zv_reply_error($e->getMessage());
} catch (mysqli_sql_exception $e) {
    if (in_array($e->getCode(), ZV_GONE_ERRORS, true)) {
        zv_reply_error(ZV_LOST_TEXT . zv_db_error($e));
    }
    zv_reply_error(zv_db_error($e));
} catch (Throwable $e) {
    error_log('gateway: ' . get_class($e) . ': ' . $e->getMessage());
    zv_reply_error('Internal error of the server script');
}
