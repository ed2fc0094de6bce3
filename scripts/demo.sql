-- Demo database of the local test stack.
CREATE DATABASE zelvarin_demo CHARACTER SET utf8mb4 COLLATE utf8mb4_general_ci;
USE zelvarin_demo;

CREATE TABLE customers (
    id INT NOT NULL AUTO_INCREMENT PRIMARY KEY,
    name VARCHAR(60) NOT NULL,
    city VARCHAR(40) NULL,
    balance DECIMAL(10,2) NULL,
    born DATE NULL,
    created DATETIME NULL,
    notes TEXT NULL,
    KEY idx_city (city)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COMMENT='sample customers';

INSERT INTO customers (name, city, balance, born, created, notes) VALUES
    ('Anna Berg', 'Oslo', 1250.50, '1980-02-29', '2024-01-15 10:30:00', 'prefers e-mail'),
    ('Zoë Müller', 'Zürich', -17.25, '1975-12-31', '2024-02-01 08:00:05', 'Grüße, ça va?'),
    ('Łukasz Żółć', 'Kraków', 0.00, NULL, '2024-03-10 23:59:59', NULL),
    ('山田 太郎', '東京', 99999999.99, '2000-01-01', NULL, 'emoji 😀 and "quotes"'),
    ('Ned Null', NULL, NULL, NULL, NULL, NULL);

CREATE TABLE orders (
    order_id INT UNSIGNED NOT NULL AUTO_INCREMENT PRIMARY KEY,
    customer_id INT NOT NULL,
    item VARCHAR(80) NOT NULL,
    quantity SMALLINT NOT NULL DEFAULT 1,
    price DECIMAL(12,4) NOT NULL,
    ordered_at DATETIME NOT NULL,
    shipped TINYINT(1) NOT NULL DEFAULT 0,
    receipt BLOB NULL,
    KEY idx_customer (customer_id),
    UNIQUE KEY uq_customer_item (customer_id, item),
    CONSTRAINT fk_orders_customer FOREIGN KEY (customer_id) REFERENCES customers (id)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

INSERT INTO orders (customer_id, item, quantity, price, ordered_at, shipped, receipt) VALUES
    (1, 'Kaffee', 2, 4.5000, '2024-01-16 09:00:00', 1, X'00FF10'),
    (1, 'Tee', 1, 3.2500, '2024-01-17 09:15:00', 0, NULL),
    (2, 'Crème brûlée', 3, 7.1000, '2024-02-02 19:45:00', 1, X'DEADBEEF'),
    (4, '抹茶', 10, 1.0000, '2024-03-01 12:00:00', 0, NULL);

CREATE TABLE kinds (
    code CHAR(3) NOT NULL PRIMARY KEY,
    label VARCHAR(40) NOT NULL,
    big BIGINT NULL,
    ratio DOUBLE NULL,
    flag BIT(1) NULL,
    year_made YEAR NULL,
    at_time TIME NULL,
    changed TIMESTAMP NOT NULL DEFAULT '2024-01-01 00:00:00'
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

INSERT INTO kinds VALUES
    ('ABC', 'first', 9007199254740993, 0.5, b'1', 2024, '12:34:56', '2024-05-06 07:08:09'),
    ('XYZ', 'second', -1, NULL, b'0', NULL, NULL, '2024-05-06 07:08:10');
